#pragma once

#include "platform/task.h"

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

namespace jikuvane {

// Microseconds since 1970-01-01 00:00:00 UTC on the system clock (CLOCK_REALTIME).
using RealUsec = std::int64_t;
// Microseconds on a clock that only runs forward, is not moved when somebody sets the system
// clock, and keeps counting while the machine is suspended (CLOCK_BOOTTIME).
using ElapsedUsec = std::int64_t;

// Everything the program needs of the clock. A backend reads both clocks and sets the system
// clock; around a journey it may do work of its own (suspend automatic time sync before the
// change, resume it after the restore). Reads answer at once; what changes the clock is a Task,
// which a backend that asks a service (timedated, polkit) suspends until it has answered, and
// which the others end at once. Every failure raises RuntimeError.
class ClockBackend : public QObject {
    Q_OBJECT

  public:
    ~ClockBackend() override = default;

    virtual RealUsec realtime() const = 0;
    virtual ElapsedUsec elapsed() const = 0;
    // The same in nanoseconds, where the backend reads them so finely (the defaults: the
    // microseconds).
    virtual std::int64_t realtimeNs() const { return realtime() * 1000; }
    virtual std::int64_t elapsedNs() const { return elapsed() * 1000; }

    // Sets the system clock to `target`.
    virtual Task<void> setRealtime(RealUsec target) = 0;

    // Sets the system clock to what `target()` gives at the moment the clock is set. A restore
    // uses it: its target (the real time) runs on while a backend waits, for example for an
    // authorisation dialog, and such a backend asks again or sets relatively.
    virtual Task<void> setRealtimeTracking(std::function<RealUsec()> target) {
        return setRealtime(target());
    }
    // The same for a target that runs with the elapsed clock, `aheadNs` nanoseconds ahead of
    // it: a backend that can sets the system clock that far ahead of the elapsed clock to the
    // nanosecond; the default sets it to `target()`, as setRealtimeTracking does.
    virtual Task<void> setRealtimeAheadOfElapsed(std::int64_t aheadNs,
                                                 std::function<RealUsec()> target) {
        static_cast<void>(aheadNs);
        return setRealtimeTracking(std::move(target));
    }

    // Journey hooks. prepareChange runs before the first set of a change; if the change is then
    // refused, changeAbandoned undoes what prepareChange did. finishRestore runs after a restore
    // has set the clock back. The defaults do nothing.
    virtual Task<void> prepareChange() { co_return; }
    virtual Task<void> changeAbandoned() { co_return; }
    virtual Task<void> finishRestore() { co_return; }

    // Whether a set that the backend stopped waiting for may still be carried out (timedated
    // waits on an authentication), or one is being waited for right now. A journey record of a
    // change given up on then stays: should the run end before the answer, the next start sees
    // whether the set landed.
    virtual bool setStillOut() const { return false; }

    // A termination request (a signal, the end of the session, a display that went): nobody may
    // be there to answer an authentication dialog, so a wait of the backend under way, and every
    // later one, ends after at most `ms`. The default has no waits.
    virtual void giveUpWaitsAfter(int ms) { static_cast<void>(ms); }

    // Whether automatic time sync was on before the change of the journey under way, so that
    // finishRestore turns it back on. A journey that outlives the program keeps it with the
    // journey and puts it back here. Backends that leave time sync alone keep nothing.
    virtual bool timeSyncWasOn() const { return false; }
    virtual void setTimeSyncWasOn(bool /*wasOn*/) {}

    // Whether automatic time sync is on now, read without changing anything; false where this
    // backend leaves time sync alone. A change records it before prepareChange turns time sync
    // off, so that a run that dies in between leaves what a later start needs to turn it back
    // on.
    virtual Task<bool> timeSyncIsOn() { co_return false; }

    // A short name for messages and logs of tests ("system", "simulated", "timedated").
    virtual QString name() const = 0;

  Q_SIGNALS:
    // A set that the backend had stopped waiting for (no answer within its wait bound, an
    // authorisation dialog still open) has been answered; `applied`: it was carried out.
    void answeredLate(bool applied);
};

// The clock every runtime service uses. The program installs the backend of makeClockBackend at
// start; tests install a simulated one. With nothing installed it reads the kernel's clocks and
// refuses every change (UnavailableClock), so only what installs a setter can set the clock.
// installClock takes ownership.
ClockBackend& clock();
void installClock(std::unique_ptr<ClockBackend> backend);
// For tests: put back the previous backend when the guard goes.
std::unique_ptr<ClockBackend> swapClock(std::unique_ptr<ClockBackend> backend);

}  // namespace jikuvane

#pragma once

#include "platform/error.h"
#include "platform/task.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

namespace jikuvane {

class Timedated;

// How long time sync may take to stop, and how often it is asked meanwhile.
struct TimeSyncTiming {
    // timedated goes on reporting time sync on after it has been turned off, until the
    // service's unit has stopped.
    int settleMs = 15'000;
    int pollMs = 100;
};

// Automatic time sync (NTP through timedated) around a journey. A daemon left running would pull
// the clock back while it is away, and timedated refuses SetTime while it is on. So it is turned
// off before the change, and turned on again after the restore if, and only if, it was on
// before the change.
class TimeSync {
    Q_DECLARE_TR_FUNCTIONS(jikuvane::TimeSync)

  public:
    using Timing = TimeSyncTiming;

    explicit TimeSync(Timedated& timedated, Timing timing = {});

    // Before the change: reads NTP; if it is on, turns it off and waits, within the settle
    // bound, until timedated reads it off. Gives whether it reads off. Throws RuntimeError when
    // timedated cannot be asked or refuses; then time sync has been put back on (or the
    // message says that it may be off and how to switch it on).
    Task<bool> suspend();
    // Whether the settle bound that suspend() started still runs: a SetTime refused because time
    // sync is still on may be tried again until then.
    bool settling() const;
    // One poll interval, to await (the event loop runs on meanwhile).
    Pause pause() const { return Pause(timing_.pollMs); }

    // The refusal of a change because time sync still read on when the settle bound ended;
    // `details` says what told so.
    RuntimeError didNotStop(const QString& details) const;

    // A change was refused: turns time sync back on if suspend() turned it off.
    Task<void> resumeAfterAbandon();
    // After the restore: turns time sync back on if it was on before the change. Throws
    // RuntimeError of kind TimeSync when it cannot.
    Task<void> resumeAfterRestore();

    bool wasOn() const { return wasOn_; }
    void setWasOn(bool wasOn) { wasOn_ = wasOn; }
    int settleMs() const { return timing_.settleMs; }

  private:
    // A SetNTP(false) that failed after timedated may have disabled the service: switches time
    // sync on again; gives the error to raise.
    Task<RuntimeError> afterFailedStop(RuntimeError error);

    Timedated& timedated_;
    Timing timing_;
    bool wasOn_ = false;
    QDeadlineTimer settle_{0};
};

}  // namespace jikuvane

#pragma once

#include "platform/error.h"
#include "platform/systemclock.h"
#include "platform/timesync.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <QVariantList>
#include <functional>
#include <memory>

class QDBusPendingCallWatcher;

namespace jikuvane {

inline const QString kTimedatedService = QStringLiteral("org.freedesktop.timedate1");
inline const QString kTimedatedPath = QStringLiteral("/org/freedesktop/timedate1");
inline const QString kTimedatedInterface = QStringLiteral("org.freedesktop.timedate1");
inline const QString kAutomaticTimeSyncEnabled =
    QStringLiteral("org.freedesktop.timedate1.AutomaticTimeSyncEnabled");
// timedated's answer to every call when no service manager is on the bus (a container, a
// machine not booted with systemd): it asks the manager whether time sync is on, and sd-bus
// turns "org.freedesktop.systemd1 not there" into errno EHOSTUNREACH.
inline const QString kNoServiceManager = QStringLiteral("System.Error.EHOSTUNREACH");

// How long a call to timedated may take.
struct TimedatedTimeouts {
    int interactiveMs = 5 * 60 * 1000;  // SetTime, SetNTP: an authentication dialog may wait
    int readMs = 25 * 1000;             // property reads (timedated may have to start)
    // How long a SetTime or SetNTP that the program stopped waiting for is still watched for
    // its answer (and further sets refused): timedated carries it out whenever polkit answers.
    int outstandingMs = 60 * 60 * 1000;
};

// systemd-timedated on a bus (the system bus, or a private one that DBUS_SYSTEM_BUS_ADDRESS
// or a test names): the calls this program makes and what its answers mean to the user.
//
// polkit guards the calls (org.freedesktop.timedate1.set-time and .set-ntp, auth_admin_keep by
// default): the desktop's authentication agent may ask for a password, which can take
// minutes, so the calls that may ask get a long timeout. They run on the user-interface thread
// in a nested event loop that lets the window paint and the window system's housekeeping go
// on, but holds back user input, close requests and timer events (see waitForReply in the
// .cpp), so no handler of the program runs while a call is out.
class Timedated {
  public:
    using Timeouts = TimedatedTimeouts;
    // The action a call serves, for the messages.
    enum class Action { SetTime, SuspendSync, ResumeSync, ReadSync };

    explicit Timedated(QDBusConnection bus, Timeouts timeouts = {});
    ~Timedated();
    Timedated(const Timedated&) = delete;
    Timedated& operator=(const Timedated&) = delete;

    // Whether timedated is on `bus` now, or the bus can start it.
    static bool reachable(const QDBusConnection& bus);
    bool reachable() const { return reachable(bus_); }

    // Property NTP: whether automatic time sync is on.
    bool ntp() const;
    // Whether timedated can tell whether time sync is on: false when it answers that there
    // is no service manager to ask (and then it refuses SetTime and SetNTP the same way).
    bool knowsTimeSync() const;
    // SetNTP(on, interactive=true).
    void setNtp(bool on) const;
    // SetTime(usec, relative, interactive=true). Gives false if timedated refused because
    // automatic time sync is on (the caller decides whether to try again; `syncOn` gets the
    // error reply); throws RuntimeError on every other refusal.
    bool setTime(std::int64_t usec, bool relative, QDBusMessage* syncOn = nullptr) const;

    // The user's message for an error reply of timedated to `method`.
    static RuntimeError refusal(const QDBusMessage& reply, Action action, const QString& method,
                                int timeoutMs);
    // "org.freedesktop.timedate1.<method>: <error name>: <error text>", for details().
    static QString describe(const QDBusMessage& reply, const QString& method);
    // The D-Bus error name of the last refused call, empty after one that succeeded.
    const QString& lastError() const { return lastError_; }
    // Whether timedated gives the error `name` before it has touched anything: polkit's
    // refusals, no time sync service to switch, no service manager to ask.
    static bool refusedBeforeAnything(const QString& name);

    // Whether a SetTime or SetNTP that the program stopped waiting for is still out: timedated
    // may carry it out when the user authenticates. Every further SetTime and SetNTP is refused
    // meanwhile, so that two sets cannot both land.
    bool outstanding() const { return outstanding_ != nullptr; }
    // Throws the refusal for a set while one is still out.
    void refuseWhileOutstanding() const;
    // Called, outside every wait of a call, with the method ("SetTime", "SetNTP") and whether it
    // was carried out, when the answer to an outstanding call arrives.
    void setLateAnswerHandler(std::function<void(const QString&, bool)> handler) {
        lateAnswer_ = std::move(handler);
    }

    // A termination request: the wait on timedated under way, and every later one, ends after
    // at most `ms` (a call still out then stays watched, see outstanding()).
    static void giveUpWaitsAfter(int ms);

    // Waits `ms` without freezing the window (as the calls do).
    static void pause(int ms);

    const QDBusConnection& bus() const { return bus_; }
    const Timeouts& timeouts() const { return timeouts_; }

  private:
    // Sends a call and waits for its answer. An error reply other than `passThrough` becomes
    // the RuntimeError of refusal(); `passThrough` is given back as it is.
    QDBusMessage call(const QString& method, const QVariantList& args, bool interactive,
                      Action action, const QString& passThrough = kAutomaticTimeSyncEnabled) const;

    void answeredLate() const;

    QDBusConnection bus_;
    Timeouts timeouts_;
    mutable QString lastError_;
    mutable std::unique_ptr<QDBusPendingCallWatcher> outstanding_;
    mutable QString outstandingMethod_;
    std::function<void(const QString&, bool)> lateAnswer_;
};

// Sets the system clock through timedated, for a process without CAP_SYS_TIME on a desktop
// where polkit lets the user set the clock; reads the kernel's clocks as SystemClock does.
// Automatic time sync is suspended for the journey.
class TimedatedClock : public SystemClock {
  public:
    struct Options {
        Timedated::Timeouts timeouts;
        TimeSync::Timing timing;
        // Reads the system clock; empty: CLOCK_REALTIME. Tests read the clock of the stand-in
        // timedated here, so that the sets it applies are what the program sees.
        std::function<RealUsec()> reader;
    };

    explicit TimedatedClock(QDBusConnection bus);
    TimedatedClock(QDBusConnection bus, Options options);
    TimedatedClock(const TimedatedClock&) = delete;
    TimedatedClock& operator=(const TimedatedClock&) = delete;

    RealUsec realtime() const override;
    // SetTime(target, relative=false): the clock shows `target` when timedated applies it.
    void setRealtime(RealUsec target) override;
    // SetTime(target() - realtime(), relative=true), see the .cpp.
    void setRealtimeTracking(const std::function<RealUsec()>& target) override;
    void prepareChange() override;
    void changeAbandoned() override;
    void finishRestore() override;
    bool timeSyncWasOn() const override { return sync_.wasOn(); }
    void setTimeSyncWasOn(bool wasOn) override { sync_.setWasOn(wasOn); }
    bool timeSyncIsOn() const override { return timedated_.ntp(); }
    QString name() const override { return QStringLiteral("timedated"); }
    bool setStillOut() const override { return timedated_.outstanding(); }

  private:
    // The answer to a SetTime or SetNTP that the program had stopped waiting for.
    void answeredLate(const QString& method, bool applied);
    // Sends SetTime with what `value` gives (recomputed for every try) and tries again while
    // a refusal because time sync is still on falls within the settle bound.
    void setTime(const std::function<std::int64_t()>& value, bool relative);

    Timedated timedated_;
    TimeSync sync_;
    std::function<RealUsec()> reader_;
    // A change given up on while its SetTime was still out: time sync is switched on again
    // once that SetTime is answered, unless it was carried out (the journey then goes on).
    bool resumeWhenAnswered_ = false;
};

}  // namespace jikuvane

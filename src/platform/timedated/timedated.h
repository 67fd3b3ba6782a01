#pragma once

#include "platform/error.h"
#include "platform/task.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <QVariantList>
#include <memory>

class QDBusPendingCallWatcher;
class QTimer;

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
// timedated's own answer when its question to polkit got no answer in time (an authentication
// dialog left open): the D-Bus error NoReply, sent by timedated, which changed nothing. Kept
// apart from a NoReply of the program's own wait (no sender), after which timedated may still
// carry the call out. The name lastError() gives for it.
inline const QString kUnansweredAuthorization =
    QStringLiteral("org.freedesktop.DBus.Error.NoReply (from timedated)");

// How long a call to timedated may take.
struct TimedatedTimeouts {
    int interactiveMs = 5 * 60 * 1000;  // SetTime, SetNTP: an authentication dialog may wait
    int readMs = 25 * 1000;             // property reads (timedated may have to start)
    // How long a SetTime or SetNTP that the program stopped waiting for is still watched for
    // its answer (and further sets refused): timedated carries it out whenever polkit answers.
    int outstandingMs = 60 * 60 * 1000;
};

// A wait as the messages say it: "5 分", "2.5 秒".
QString duration(int ms);

// systemd-timedated on a bus (the system bus, or a private one that DBUS_SYSTEM_BUS_ADDRESS
// or a test names): the calls this program makes and what its answers mean to the user.
//
// polkit guards the calls (org.freedesktop.timedate1.set-time and .set-ntp, auth_admin_keep by
// default): the desktop's authentication agent may ask for a password, which can take
// minutes, so the calls that may ask get a long timeout. The calls are asynchronous: each is a
// Task that suspends until timedated answers or its wait runs out, and the event loop runs on
// meanwhile. One call is out at a time; the journey that makes them keeps its front-end's
// presses and closes back until it has ended.
class Timedated : public QObject {
    Q_OBJECT

  public:
    using Timeouts = TimedatedTimeouts;
    // The action a call serves, for the messages.
    enum class Action { SetTime, SuspendSync, ResumeSync, ReadSync };

    explicit Timedated(QDBusConnection bus, Timeouts timeouts = {});
    ~Timedated() override;
    Timedated(const Timedated&) = delete;
    Timedated& operator=(const Timedated&) = delete;

    // Whether timedated is on `bus` now, or the bus can start it (asks the bus daemon).
    static bool reachable(const QDBusConnection& bus);
    bool reachable() const { return reachable(bus_); }

    // Property NTP: whether automatic time sync is on.
    Task<bool> ntp();
    // Whether timedated can tell whether time sync is on: false when it answers that there
    // is no service manager to ask (and then it refuses SetTime and SetNTP the same way).
    Task<bool> knowsTimeSync();
    // SetNTP(on, interactive=true).
    Task<void> setNtp(bool on);
    // SetTime(usec, relative, interactive=true). Gives false if timedated refused because
    // automatic time sync is on (the caller decides whether to try again; `syncOn` gets the
    // error reply); throws RuntimeError on every other refusal.
    Task<bool> setTime(std::int64_t usec, bool relative, QDBusMessage* syncOn = nullptr);

    // The user's message for an error reply of timedated to `method`.
    static RuntimeError refusal(const QDBusMessage& reply, Action action, const QString& method,
                                int timeoutMs);
    // "org.freedesktop.timedate1.<method>: <error name>: <error text>", for details().
    static QString describe(const QDBusMessage& reply, const QString& method);
    // Whether an error reply came from timedated itself, not from the bus library's or this
    // program's own wait.
    static bool answeredByTimedated(const QDBusMessage& reply);
    // The D-Bus error name of the last refused call (kUnansweredAuthorization for timedated's
    // own NoReply), empty after one that succeeded.
    const QString& lastError() const { return lastError_; }
    // Whether timedated gives the error `name` before it has touched anything: polkit's
    // refusals and an authentication dialog left unanswered, no time sync service to switch,
    // no service manager to ask.
    static bool refusedBeforeAnything(const QString& name);

    // Whether a SetTime or SetNTP that the program stopped waiting for is still out: timedated
    // may carry it out when the user authenticates. Every further SetTime and SetNTP is refused
    // meanwhile, so that two sets cannot both land.
    bool outstanding() const { return outstanding_ != nullptr; }
    // Throws the refusal for a set while one is still out.
    void refuseWhileOutstanding() const;

    // A termination request: the wait on timedated under way, and every later one, ends after
    // at most `ms` (a call still out then stays watched, see outstanding()).
    void giveUpWaitsAfter(int ms);
    // How long a wait may still last once nobody may be at the screen to answer (a signal, the
    // end of the session, a display that went).
    static constexpr int kUnattendedWaitMs = 3000;
    // Whether the program is waiting for the answer to a SetTime or SetNTP right now.
    bool setUnderWay() const { return setsWaiting_ > 0; }

    const QDBusConnection& bus() const { return bus_; }
    const Timeouts& timeouts() const { return timeouts_; }

  Q_SIGNALS:
    // The answer to an outstanding SetTime or SetNTP (`method`) has arrived; `applied`: it was
    // carried out. Emitted when no call of this object is out.
    void answeredLate(const QString& method, bool applied);

  private:
    class ReplyWait;
    class CallUnderWay;

    // The message of a call, or the refusal of one that cannot be sent now: another call is
    // out, a set is still out, there is no bus.
    QDBusMessage message(const QString& method, const QVariantList& args, bool interactive,
                         Action action) const;
    // The method or, for a property read, the property.
    static QString memberOf(const QString& method, const QVariantList& args);

    // Sends a call and waits for its answer. An error reply other than `passThrough` becomes
    // the RuntimeError of refusal(); `passThrough` is given back as it is.
    Task<QDBusMessage> call(QString method, QVariantList args, bool interactive, Action action,
                            QString passThrough = kAutomaticTimeSyncEnabled);
    // Keeps a call that got no answer in time watched for its answer.
    void keepOutstanding(std::unique_ptr<QDBusPendingCallWatcher> watcher, const QString& method);
    void lateAnswerArrived();
    // The bound of a wait, shortened after a termination request.
    int boundFor(int timeoutMs) const;

    QDBusConnection bus_;
    Timeouts timeouts_;
    QString lastError_;
    std::unique_ptr<QDBusPendingCallWatcher> outstanding_;
    QString outstandingMethod_;
    // The answer to the outstanding call came while another call was out: it is told when that
    // one ends.
    bool lateAnswerWaiting_ = false;
    bool calling_ = false;
    int setsWaiting_ = 0;
    // After a termination request no wait lasts longer than this; -1: no request.
    int giveUpMs_ = -1;
    // The bound of the wait under way, if any.
    QTimer* boundUnderWay_ = nullptr;
};

}  // namespace jikuvane

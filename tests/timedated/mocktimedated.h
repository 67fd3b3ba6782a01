#pragma once

// A private message bus that stands in for the system bus, and the stand-in for timedated
// (timedated_template.py under python3-dbusmock) on it. Nothing here reaches the machine's
// clock: the stand-in keeps a sandbox clock of its own.

#include <QDBusConnection>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <cstdint>
#include <memory>

namespace jikuvane::test {

// A dbus-daemon on a socket in a temporary directory; "system" only because the program is
// pointed at it as DBUS_SYSTEM_BUS_ADDRESS. Stopped with the object.
class PrivateBus {
  public:
    // `activatableTimedated`: the bus lists org.freedesktop.timedate1 as activatable (it is
    // not really started; for the backend choice only).
    explicit PrivateBus(bool activatableTimedated = false);
    // A bus that starts org.freedesktop.timedate1 on demand with `exec`; the bus daemon, and
    // so every service it starts, gets `environment` plus JIKUVANE_TEST_BUS_SOCKET, the path
    // of the bus's socket.
    PrivateBus(const QString& exec, const QProcessEnvironment& environment);
    // A bus that starts each of `services` (bus name -> program) on demand, with `environment`
    // as above.
    PrivateBus(const QMap<QString, QString>& services, const QProcessEnvironment& environment);
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool started() const { return !address_.isEmpty(); }
    const QString& address() const { return address_; }
    // The environment of a process that is to take this bus for the system bus.
    QProcessEnvironment environment() const;
    // A connection of this test process to the bus (a new one for each bus).
    QDBusConnection connect() const;

    // The path of the bus's socket.
    QString socket() const;

  private:
    void start(const QMap<QString, QString>& services, const QProcessEnvironment& environment);

    QTemporaryDir dir_;
    QProcess daemon_;
    QString address_;
    QString connectionName_;
};

// The stand-in timedated with the given parameters (see timedated_template.py).
class MockTimedated {
  public:
    MockTimedated(const PrivateBus& bus, const QJsonObject& parameters);
    ~MockTimedated();
    MockTimedated(const MockTimedated&) = delete;
    MockTimedated& operator=(const MockTimedated&) = delete;

    bool started() const { return started_; }
    // What went wrong at the start (the stand-in's own output).
    QString failure() const;

    // The sandbox clock at the moment of the call, in microseconds since the epoch. It runs on
    // CLOCK_BOOTTIME from its last set, so it is computed here from that set, at the middle of
    // the call that fetches it.
    std::int64_t clock() const;
    // The sandbox clock at CLOCK_BOOTTIME `boottime` (since its last set).
    std::int64_t clockAt(std::int64_t boottime) const;
    // Every SetTime and SetNTP so far: {n, method, nth, args, received, applied, before, after,
    // error}; times "received"/"applied" on CLOCK_BOOTTIME, in microseconds.
    QJsonArray journal() const;
    // The property NTP.
    bool ntp() const;
    // "SetNTP(false) SetTime SetTime ...": the methods of the journal, with the argument of
    // SetNTP, and "!" after a refused one.
    QString sequence() const;

  private:
    // The clock at `boottime` from its last set, {clock, boottime}, as SandboxBase gives it.
    static std::int64_t clockFrom(const QList<QVariant>& base, std::int64_t boottime);

    QDBusConnection bus_;
    mutable QProcess process_;
    bool started_ = false;
};

// CLOCK_BOOTTIME in microseconds, the clock the stand-in stamps its journal with.
std::int64_t boottimeUsec();

// Whether this process is in a user namespace of its own (unshare -Ur), where the kernel refuses
// every change of the machine's clock.
bool inOwnUserNamespace();

// Whether this process runs on the sandbox's private clock: under the clock supervisor (its
// tracer is jikuvane-clock-supervisor) or with the preload library.
bool onPrivateClock();

}  // namespace jikuvane::test

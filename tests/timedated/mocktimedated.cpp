/*
 * Gives tests a D-Bus system bus of their own and a python-dbusmock process on it that answers as
 * org.freedesktop.timedate1. PrivateBus writes a config and service files into its directory, runs
 * the daemon on them and keeps the address the daemon prints. MockTimedated connects to that
 * address, passes it to the mock through the environment and polls until the mock's template
 * answers. Its readers then query the mock over that same connection. The bus has to be up before
 * the mock is built and to outlive it, since its destructor ends the daemon.
 */
#include "mocktimedated.h"

#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QThread>
#include <QUuid>
#include <algorithm>
#include <ctime>

namespace jikuvane::test {

namespace {
const QString kService = QStringLiteral("org.freedesktop.timedate1");
const QString kPath = QStringLiteral("/org/freedesktop/timedate1");
const QString kTestInterface = QStringLiteral("org.jikuvane.Test.Timedated");
// Bounds one wait, not a whole start: the wait for the process and the wait for its first answer
// each get their own 10 s.
constexpr int kStartMs = 10'000;

// Blocks for up to 5 s. An error or a timeout comes back as a message too, so callers look at its
// type or its arguments.
QDBusMessage testCall(const QDBusConnection& bus, const QString& method) {
    return bus.call(QDBusMessage::createMethodCall(kService, kPath, kTestInterface, method),
                    QDBus::Block, 5000);
}
// Ends a helper process of the test: politely first, then for sure; bounded.
void stop(QProcess& process) {
    // Also covers a process that was never started, as after an early return from a constructor.
    if (process.state() == QProcess::NotRunning) return;
    process.terminate();
    if (process.waitForFinished(3000)) return;
    process.kill();
    process.waitForFinished(3000);
}
}  // namespace

// Microseconds since boot, suspend included. Setting the wall clock doesn't move this count, so it
// can measure how far a set clock has run on. 12 s and 345678901 ns give 12345678.
std::int64_t boottimeUsec() {
    timespec ts{};
    ::clock_gettime(CLOCK_BOOTTIME, &ts);
    return std::int64_t(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
}

bool inOwnUserNamespace() {
    QFile map(QStringLiteral("/proc/self/uid_map"));
    if (!map.open(QIODevice::ReadOnly)) return false;
    // The kernel pads the columns with spaces; simplified() reduces them to single ones, so the
    // split yields bare numbers. A map of several ranges has more than three fields and counts as
    // an own namespace.
    const QList<QByteArray> fields = map.readAll().simplified().split(' ');
    // The initial namespace maps every id onto itself: "0 0 4294967295".
    return !(fields.size() == 3 && fields[0] == "0" && fields[1] == "0" &&
             fields[2] == "4294967295");
}

// True in either of two cases: the clock shim is preloaded into this process, or the supervisor
// traces it. Anything that can't be read counts as no.
bool onPrivateClock() {
    if (qgetenv("LD_PRELOAD").contains("libjikuvane_clockshim")) return true;
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return false;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (!line.startsWith("TracerPid:")) continue;
        // "TracerPid:" is 10 characters long, and the number after it is 0 when nothing traces
        // this process.
        const int tracer = line.mid(10).trimmed().toInt();
        QFile comm(QStringLiteral("/proc/%1/comm").arg(tracer));
        // The kernel keeps 15 bytes of a program's name.
        return tracer > 0 && comm.open(QIODevice::ReadOnly) &&
               QByteArray("jikuvane-clock-supervisor").startsWith(comm.readAll().trimmed());
    }
    return false;
}

PrivateBus::PrivateBus(bool activatableTimedated) {
    QMap<QString, QString> services;
    // /bin/false exits without claiming the name: the bus lists the service as activatable, but
    // every activation fails.
    if (activatableTimedated) services.insert(kService, QStringLiteral("/bin/false"));
    start(services, QProcessEnvironment::systemEnvironment());
}

PrivateBus::PrivateBus(const QString& exec, const QProcessEnvironment& environment) {
    start({{kService, exec}}, environment);
}

PrivateBus::PrivateBus(const QMap<QString, QString>& services,
                       const QProcessEnvironment& environment) {
    start(services, environment);
}

QString PrivateBus::socket() const { return dir_.filePath(QStringLiteral("bus")); }

void PrivateBus::start(const QMap<QString, QString>& serviceExecs,
                       const QProcessEnvironment& environment) {
    // Each early return leaves address_ and connectionName_ unset; the destructor then has no
    // connection to drop.
    if (!dir_.isValid()) return;
    // Clients that run as another user (the polkit tests) reach the socket too.
    QFile::setPermissions(dir_.path(),
                          QFile::permissions(dir_.path()) | QFile::ExeGroup | QFile::ExeOther);
    const QString services = dir_.filePath(QStringLiteral("services"));
    QDir().mkpath(services);
    for (auto it = serviceExecs.begin(); it != serviceExecs.end(); ++it) {
        QFile service(services + u'/' + it.key() + QStringLiteral(".service"));
        if (!service.open(QIODevice::WriteOnly)) return;
        service.write(QStringLiteral("[D-BUS Service]\nName=%1\nExec=%2\n")
                          .arg(it.key(), it.value())
                          .toUtf8());
    }
    QFile config(dir_.filePath(QStringLiteral("bus.conf")));
    if (!config.open(QIODevice::WriteOnly)) return;
    config.write(QStringLiteral(
                     "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                     "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                     "<busconfig>\n"
                     "  <type>system</type>\n"
                     "  <listen>unix:path=%1</listen>\n"
                     "  <auth>EXTERNAL</auth>\n"
                     "  <servicedir>%2</servicedir>\n"
                     "  <policy context=\"default\">\n"
                     "    <allow user=\"*\"/>\n"
                     "    <allow own=\"*\"/>\n"
                     "    <allow send_destination=\"*\"/>\n"
                     "    <allow receive_sender=\"*\"/>\n"
                     "  </policy>\n"
                     "</busconfig>\n")
                     .arg(socket(), services)
                     .toUtf8());
    // Writes out the buffered text before the daemon reads the file.
    config.close();
    QProcessEnvironment env = environment;
    env.insert(QStringLiteral("JIKUVANE_TEST_BUS_SOCKET"), socket());
    // Never the machine's bus, for the daemon or what it starts.
    env.remove(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"));
    daemon_.setProcessEnvironment(env);
    daemon_.setProgram(QStringLiteral(JIKUVANE_DBUS_DAEMON));
    // With --nofork the daemon stays the child that stop() can end; --print-address=1 sends its
    // address to standard output, where it is read below.
    daemon_.setArguments({QStringLiteral("--config-file=") + config.fileName(),
                          QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                          QStringLiteral("--print-address=1")});
    // Keeps warnings on standard error out of the address line.
    daemon_.setProcessChannelMode(QProcess::SeparateChannels);
    daemon_.start();
    if (!daemon_.waitForStarted(kStartMs)) return;
    QDeadlineTimer deadline(kStartMs);
    // Waits in slices of 100 ms for a whole line, and gives up early if the daemon exits.
    while (!daemon_.canReadLine() && !deadline.hasExpired() && daemon_.state() == QProcess::Running)
        daemon_.waitForReadyRead(100);
    const QString line = QString::fromUtf8(daemon_.readLine()).trimmed();
    if (line.startsWith(QLatin1String("unix:"))) address_ = line;
    // Qt keeps connections by name for the whole process, so each bus needs a name no other has
    // used.
    connectionName_ = QStringLiteral("private-bus-") + QUuid::createUuid().toString();
}

PrivateBus::~PrivateBus() {
    if (!connectionName_.isEmpty()) QDBusConnection::disconnectFromBus(connectionName_);
    stop(daemon_);
}

QProcessEnvironment PrivateBus::environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), address_);
    return env;
}

// The first call opens the connection; later ones get the same one back through its name.
QDBusConnection PrivateBus::connect() const {
    return QDBusConnection::connectToBus(address_, connectionName_);
}

MockTimedated::MockTimedated(const PrivateBus& bus, const QJsonObject& parameters)
    : bus_(bus.connect()) {
    if (!bus.started() || !bus_.isConnected()) return;
    process_.setProcessEnvironment(bus.environment());
    process_.setProgram(QStringLiteral(JIKUVANE_DBUSMOCK_PYTHON));
    process_.setArguments(
        {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--system"),
         QStringLiteral("--template"), QStringLiteral(JIKUVANE_TIMEDATED_TEMPLATE),
         QStringLiteral("--parameters"),
         QString::fromUtf8(QJsonDocument(parameters).toJson(QJsonDocument::Compact))});
    // Puts Python's error output into what failure() reads.
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.start();
    if (!process_.waitForStarted(kStartMs)) return;
    QDeadlineTimer deadline(kStartMs);
    // Asking for the registered name first also matters on a bus with a service file for it: a
    // call to an unowned name would make the daemon activate that service.
    while (!deadline.hasExpired() && process_.state() == QProcess::Running) {
        // The name is claimed before the template has loaded; its own methods answer after.
        if (bus_.interface()->isServiceRegistered(kService).value() &&
            testCall(bus_, QStringLiteral("SandboxBase")).type() == QDBusMessage::ReplyMessage) {
            started_ = true;
            return;
        }
        QThread::msleep(20);
    }
}

MockTimedated::~MockTimedated() { stop(process_); }

// Reading drains the output, so a second call returns only what came since.
QString MockTimedated::failure() const {
    return QStringLiteral("stand-in timedated did not start: ") +
           QString::fromUtf8(process_.readAll());
}

std::int64_t MockTimedated::clock() const {
    // The clock's base comes over the bus, a round trip of some hundred microseconds: the read
    // stands for the middle of it, as a read of the system clock stands for the moment it was
    // taken, so that a caller pairing it with the middle of its own reads of the elapsed clock
    // (the change's anchor) finds it there.
    const std::int64_t before = boottimeUsec();
    const QList<QVariant> base = testCall(bus_, QStringLiteral("SandboxBase")).arguments();
    // Asked at 1000 and answered at 1600, the read stands for 1300.
    return clockFrom(base, before + (boottimeUsec() - before) / 2);
}

// For a caller that already holds a reading of the elapsed clock; the round trip doesn't shift the
// result.
std::int64_t MockTimedated::clockAt(std::int64_t boottime) const {
    return clockFrom(testCall(bus_, QStringLiteral("SandboxBase")).arguments(), boottime);
}

// The base is a pair: a clock value and the boottime at which it held. A failed call lacks the two
// values and gives 0.
std::int64_t MockTimedated::clockFrom(const QList<QVariant>& base, std::int64_t boottime) {
    if (base.size() != 2) return 0;
    // Only a set still pending at `boottime` (one that timed out on the caller's side) can
    // be younger; it counts from its own moment.
    const std::int64_t at = std::max<std::int64_t>(boottime, base[1].toLongLong());
    // With base 5000000 at 2000000, a boottime of 2300000 gives 5300000, and an earlier one of
    // 1900000 gives 5000000.
    return base[0].toLongLong() + (at - base[1].toLongLong());
}

QJsonArray MockTimedated::journal() const {
    const QDBusReply<QString> reply = testCall(bus_, QStringLiteral("Journal"));
    return QJsonDocument::fromJson(reply.value().toUtf8()).array();
}

bool MockTimedated::ntp() const {
    const QDBusMessage reply =
        bus_.call(QDBusMessage::createMethodCall(kService, kPath,
                                                 QStringLiteral("org.freedesktop.DBus.Properties"),
                                                 QStringLiteral("Get"))
                      << kService << QStringLiteral("NTP"),
                  QDBus::Block, 5000);
    // An error reply carries no variant, so it reads as false.
    return reply.arguments().value(0).value<QDBusVariant>().variant().toBool();
}

// Flattens the journal into one line to compare; "!" marks a call that got an error. A failed
// SetNTP with false, then a good one with true, reads "SetNTP(false)! SetNTP(true)".
QString MockTimedated::sequence() const {
    QStringList calls;
    for (const QJsonValue& value : journal()) {
        const QJsonObject call = value.toObject();
        QString text = call[QStringLiteral("method")].toString();
        if (text == QLatin1String("SetNTP"))
            text += call[QStringLiteral("args")].toArray().at(0).toBool()
                        ? QStringLiteral("(true)")
                        : QStringLiteral("(false)");
        if (!call[QStringLiteral("error")].toString().isEmpty()) text += u'!';
        calls << text;
    }
    return calls.join(u' ');
}

}  // namespace jikuvane::test

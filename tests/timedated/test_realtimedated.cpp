// Journeys against the distribution's systemd-timedated on a private bus. timedated is started
// by the bus on demand (tests/timedated/run-timedated), in a mount namespace of its own, with
// the sandbox clock preloaded: its clock_settime moves only the sandbox clock, which this test
// process reads and sets through the same preload library (the test runs under
// tools/sandbox/run-sandboxed, inside a user namespace where the kernel refuses every change of
// the machine's clock). timedated asks the service manager whether time sync is on; systemd is
// not the service manager here, so servicemanager.py plays the time sync unit on the bus.
// Without /lib/systemd/systemd-timedated every case is skipped.
//
// The polkit cases run the distribution's polkitd on the same bus (tests/timedated/run-polkit),
// deciding with rules of the test's own, and the program's side as the user nobody, so that
// timedated asks polkit instead of taking the caller for root. They need the users nobody and
// polkitd mapped in the test's user namespace (scripts/test maps them when run as root) and
// skip with a message otherwise.

#include "fakecontrols.h"
#include "mocktimedated.h"
#include "platform/clock/timedatedclock.h"
#include "platform/runtime.h"
#include "platform/timedated/timedated.h"
#include "testsupport.h"
#include "travel/controller.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/mman.h>
#include <unistd.h>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>
#include <chrono>
#include <cstdlib>

using namespace jikuvane;
using namespace jikuvane::test;

Q_DECLARE_METATYPE(RuntimeError::Kind)

namespace {

const QString kTimedated = QStringLiteral(JIKUVANE_SYSTEMD_TIMEDATED);
const QString kUnit = QStringLiteral("jikuvane-ntp.service");
constexpr std::int64_t kRestoreTolerance = 50;  // µs
const QString kManagerService = QStringLiteral("org.freedesktop.systemd1");
const QString kPolkitd = QStringLiteral("/usr/lib/polkit-1/polkitd");
const QString kTimesyncd = QStringLiteral("/lib/systemd/systemd-timesyncd");
// How often timesyncd asks its server (its configuration in run-timesyncd), and the time in
// which a running timesyncd asks it and sets the clock, from any moment on.
constexpr int kPollIntervalMs = 16'000;
constexpr int kSyncWithinMs = kPollIntervalMs + 4'000;
const QString kAdminPassword = QStringLiteral("kanri-2001");

// The sandbox clock file that this process and timedated share: the offset of the sandbox
// clock from the machine's, in nanoseconds.
class SandboxClock {
  public:
    SandboxClock() {
        const QByteArray path = qgetenv("JIKUVANE_SANDBOX_CLOCK");
        const int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC);
        if (fd < 0) return;
        void* p = ::mmap(nullptr, 8, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ::close(fd);
        if (p != MAP_FAILED) offset_ = static_cast<long long*>(p);
    }
    ~SandboxClock() {
        if (offset_) ::munmap(offset_, 8);
    }
    bool ready() const { return offset_ != nullptr; }
    // How far the sandbox clock is from the real time, in µs.
    std::int64_t offsetUsec() const { return __atomic_load_n(offset_, __ATOMIC_ACQUIRE) / 1000; }
    void reset() { setOffsetUsec(0); }
    void setOffsetUsec(std::int64_t usec) {
        __atomic_store_n(offset_, static_cast<long long>(usec) * 1000, __ATOMIC_RELEASE);
    }

  private:
    long long* offset_ = nullptr;
};

// Ends a helper process of the test, bounded.
void stop(QProcess& process) {
    if (process.state() == QProcess::NotRunning) return;
    process.terminate();
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(3000);
    }
}

// Controls that keep the errors themselves, for their kind and details.
struct Controls : FakeControls {
    QList<RuntimeError> errors;
    void reportRefusal(const QString& what, const RuntimeError& error) override {
        FakeControls::reportRefusal(what, error);
        errors << error;
    }
};

// A private bus that starts the real timedated on demand, with the stand-in service manager on
// it (unless `manager` is null) playing the time sync unit kUnit.
class RealRig {
  public:
    // With `polkitRule`, polkitd is on the bus too, deciding timedated's two actions with the
    // rule's body (see polkitRules()).
    explicit RealRig(const QJsonObject& manager, const QString& polkitRule = QString())
        : bus_(services(!polkitRule.isEmpty()), environment(polkitRules(polkitRule))) {
        if (!bus_.started()) return;
        connection_ = bus_.connect();
        if (!manager.isEmpty()) {
            // What a unit's command (run-timesyncd) needs.
            QProcessEnvironment env = bus_.environment();
            env.insert(QStringLiteral("JIKUVANE_TEST_BUS_SOCKET"), bus_.socket());
            env.insert(QStringLiteral("JIKUVANE_CLOCKSHIM"),
                       QStringLiteral(JIKUVANE_CLOCKSHIM_PATH));
            env.insert(QStringLiteral("JIKUVANE_NTP_LOG"), ntpLog());
            manager_.setProcessEnvironment(env);
            manager_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            manager_.start(
                QStringLiteral(JIKUVANE_DBUSMOCK_PYTHON),
                {QStringLiteral(JIKUVANE_SERVICE_MANAGER),
                 QString::fromUtf8(QJsonDocument(manager).toJson(QJsonDocument::Compact))});
            if (!manager_.waitForReadyRead(10'000)) return;
        }
        ready_ = connection_.isConnected();
    }
    ~RealRig() {
        stop(manager_);
        QDBusConnection::disconnectFromBus(connection_.name());
    }

    bool ready() const { return ready_; }
    const PrivateBus& bus() const { return bus_; }
    const QDBusConnection& connection() const { return connection_; }

    // The unit as the stand-in manager has it: LoadState, ActiveState, UnitFileState, Job.
    QJsonObject unit() const {
        const QDBusReply<QString> reply = connection_.call(
            QDBusMessage::createMethodCall(kManagerService, QStringLiteral("/org/jikuvane/Test"),
                                           QStringLiteral("org.jikuvane.Test.ServiceManager"),
                                           QStringLiteral("Unit"))
                << kUnit,
            QDBus::Block, 5000);
        return QJsonDocument::fromJson(reply.value().toUtf8()).object();
    }
    QString unitState() const {
        const QJsonObject u = unit();
        return u[QStringLiteral("ActiveState")].toString() + u'/' +
               u[QStringLiteral("UnitFileState")].toString();
    }
    void configure(const QJsonObject& config) const {
        connection_.call(
            QDBusMessage::createMethodCall(kManagerService, QStringLiteral("/org/jikuvane/Test"),
                                           QStringLiteral("org.jikuvane.Test.ServiceManager"),
                                           QStringLiteral("Configure"))
                << QString::fromUtf8(QJsonDocument(config).toJson(QJsonDocument::Compact)),
            QDBus::Block, 5000);
    }
    bool timedatedRuns() const {
        return connection_.interface()->isServiceRegistered(kTimedatedService).value();
    }
    // Runs a program beside timedated (run-timedated --exec): the same bus and sandbox.
    QString run(const QStringList& command, int* exitCode) const {
        QProcess process;
        QProcessEnvironment env = environment();
        env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), bus_.address());
        env.insert(QStringLiteral("JIKUVANE_TEST_BUS_SOCKET"), bus_.socket());
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(JIKUVANE_RUN_TIMEDATED), QStringList{"--exec"} + command);
        if (!process.waitForFinished(30'000)) stop(process);
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        return QString::fromUtf8(process.readAll());
    }

    Controls controls;
    TravelController travel{controls};

    // The output of the time servers of the unit's runs (ntpserver.py), and how many answers
    // they gave.
    QString ntpLog() const { return files_.filePath(QStringLiteral("ntp.log")); }
    int ntpAnswers() const {
        QFile log(ntpLog());
        return log.open(QIODevice::ReadOnly) ? int(log.readAll().count("answered\n")) : 0;
    }

    // The polkit helpers' environment: the bus, and the admin user's password file.
    QProcessEnvironment polkitEnvironment() const {
        QProcessEnvironment env = bus_.environment();
        env.insert(QStringLiteral("JIKUVANE_TEST_BUS_SOCKET"), bus_.socket());
        env.insert(QStringLiteral("JIKUVANE_POLKIT_SHADOW"), files_.filePath("shadow"));
        env.remove(QStringLiteral("LD_PRELOAD"));
        return env;
    }

  private:
    static QMap<QString, QString> services(bool polkit) {
        QMap<QString, QString> services{
            {kTimedatedService, QStringLiteral(JIKUVANE_RUN_TIMEDATED)}};
        if (polkit)
            services.insert(QStringLiteral("org.freedesktop.PolicyKit1"),
                            QStringLiteral(JIKUVANE_RUN_POLKIT " daemon"));
        return services;
    }
    // The rules folder of polkitd: the admin is the user nobody, and timedated's two actions
    // get `rule` for nobody and NO for anyone else. Also the admin's password for the agent.
    QString polkitRules(const QString& rule) {
        if (rule.isEmpty() || !files_.isValid()) return QString();
        const QString rules = files_.filePath(QStringLiteral("rules.d"));
        QDir().mkpath(rules);
        QFile file(rules + QStringLiteral("/50-jikuvane-test.rules"));
        if (!file.open(QIODevice::WriteOnly)) return QString();
        file.write(QStringLiteral("polkit.addAdminRule(function(action, subject) {\n"
                                  "    return [\"unix-user:nobody\"];\n"
                                  "});\n"
                                  "polkit.addRule(function(action, subject) {\n"
                                  "    if (action.id == \"org.freedesktop.timedate1.set-time\" ||\n"
                                  "        action.id == \"org.freedesktop.timedate1.set-ntp\")\n"
                                  "        return subject.user == \"nobody\" ? polkit.Result.%1 : "
                                  "polkit.Result.NO;\n"
                                  "});\n")
                       .arg(rule)
                       .toUtf8());
        file.close();
        // polkitd reads them as its own user.
        const auto readable =
            QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
        QFile::setPermissions(files_.path(),
                              readable | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
        QFile::setPermissions(rules,
                              readable | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
        file.setPermissions(readable);
        QProcess hash;
        hash.start(QStringLiteral("openssl"), {"passwd", "-6", kAdminPassword});
        hash.waitForFinished(10'000);
        QFile shadow(files_.filePath(QStringLiteral("shadow")));
        if (!shadow.open(QIODevice::WriteOnly)) return QString();
        shadow.write("nobody:" + hash.readAllStandardOutput().trimmed() + ":19000:0:99999:7:::\n");
        return rules;
    }
    QProcessEnvironment environment(const QString& polkitRules) {
        QProcessEnvironment env = environment();
        if (!polkitRules.isEmpty())
            env.insert(QStringLiteral("JIKUVANE_POLKIT_RULES"), polkitRules);
        return env;
    }
    static QProcessEnvironment environment() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The units timedated takes for time sync, instead of the lists in ntp-units.d.
        env.insert(QStringLiteral("SYSTEMD_TIMEDATED_NTP_SERVICES"), kUnit);
        env.insert(QStringLiteral("JIKUVANE_CLOCKSHIM"), QStringLiteral(JIKUVANE_CLOCKSHIM_PATH));
        return env;
    }

    QTemporaryDir files_;
    PrivateBus bus_;
    QDBusConnection connection_{QString()};
    QProcess manager_;
    bool ready_ = false;
};

QJsonObject unitOn(double stopDelay = 0.05) {
    return {{"Units", QJsonObject{{"jikuvane-ntp.service",
                                   QJsonObject{{"Active", true}, {"Enabled", true}}}}},
            {"StopDelay", stopDelay}};
}
QJsonObject unitOff() {
    return {{"Units", QJsonObject{{"jikuvane-ntp.service",
                                   QJsonObject{{"Active", false}, {"Enabled", false}}}}}};
}

QString describe(std::int64_t usec) { return QStringLiteral("%1 µs").arg(usec); }

// The change to the picked moment through timedated: accepted, the time sync unit (left)
// stopped and disabled.
void changeToPicked(RealRig& rig) {
    rig.controls.pick(kPickedTexts);
    rig.travel.TravelTick();
    runToEnd(rig.travel.TravelPress());
    QCOMPARE(rig.controls.refusals, QStringList());
    QCOMPARE(rig.travel.travelStage(), 0);
    QCOMPARE(rig.unitState(), QStringLiteral("inactive/disabled"));
}

// Why a case cannot run here, or an empty text: `program` is missing, or the user namespace
// lacks one of `users`.
QString missingFor(const QString& program, const QString& package, const QStringList& users) {
    if (!QFile::exists(program)) return QStringLiteral("no %1 (package %2)").arg(program, package);
    QFile map(QStringLiteral("/proc/self/uid_map"));
    if (!map.open(QIODevice::ReadOnly)) return QStringLiteral("no /proc/self/uid_map");
    const QStringList lines = QString::fromLatin1(map.readAll()).split(u'\n', Qt::SkipEmptyParts);
    const auto mapped = [&](uid_t uid) {
        for (const QString& line : lines) {
            const QStringList f = line.simplified().split(u' ');
            if (f.size() == 3 && uid >= f[0].toULongLong() &&
                uid < f[0].toULongLong() + f[2].toULongLong())
                return true;
        }
        return false;
    };
    for (const QString& user : users) {
        const passwd* entry = ::getpwnam(user.toLocal8Bit().constData());
        if (!entry || !mapped(entry->pw_uid))
            return QStringLiteral(
                       "the users %1 are not mapped in this user namespace (scripts/test maps "
                       "them when run as root)")
                .arg(users.join(QStringLiteral(", ")));
    }
    return QString();
}
QString polkitMissing() {
    return missingFor(kPolkitd, QStringLiteral("polkitd"), {"nobody", "polkitd"});
}

// A journey of the program as the user nobody: timedated_probe on the sandbox clock, with
// pkttyagent registered for its process when `answer` is given (see polkitagent.py).
struct NobodysJourney {
    QString out;    // the probe's standard output
    QString err;    // and its standard error
    QString agent;  // what the agent showed
    qint64 tookMs = 0;
    int prompts(const char* action) const {
        return int(agent.count(QStringLiteral("AUTHENTICATING FOR org.freedesktop.timedate1.") +
                               QLatin1String(action)));
    }
};

NobodysJourney journeyAsNobody(const RealRig& rig, const QString& answer, int presses) {
    NobodysJourney journey;
    QProcess probe;
    probe.setProcessEnvironment(rig.bus().environment());
    // The shell waits for the agent; exec keeps its process, the one the agent is for.
    probe.start(JIKUVANE_SETPRIV,
                {"--reuid=65534", "--regid=65534", "--clear-groups", "--", "/bin/sh", "-c",
                 "read -r _ && exec \"$0\" \"$@\"", JIKUVANE_BACKEND_PROBE, "journey", "2001", "10",
                 "13", "9", "5", QString::number(presses)});
    if (!probe.waitForStarted(10'000)) return journey;
    QProcess agent;
    if (!answer.isNull()) {
        agent.setProcessEnvironment(rig.polkitEnvironment());
        agent.setProcessChannelMode(QProcess::MergedChannels);
        agent.start(QStringLiteral(JIKUVANE_RUN_POLKIT),
                    {QStringLiteral("agent"), QString::number(probe.processId()), answer});
        QDeadlineTimer deadline(10'000);
        while (!journey.agent.contains(QStringLiteral("registered\n")) && !deadline.hasExpired() &&
               agent.state() != QProcess::NotRunning) {
            agent.waitForReadyRead(100);
            journey.agent += QString::fromUtf8(agent.readAll());
        }
    }
    QElapsedTimer took;
    took.start();
    probe.write("\n");
    if (!probe.waitForFinished(120'000)) stop(probe);
    journey.tookMs = took.elapsed();
    journey.out = QString::fromUtf8(probe.readAllStandardOutput());
    journey.err = QString::fromUtf8(probe.readAllStandardError());
    if (!answer.isNull()) {
        stop(agent);
        journey.agent += QString::fromUtf8(agent.readAll());
    }
    return journey;
}

// polkitd as the bus started it: on the test's bus, and where it would look for the machine's
// bus socket, it finds the test's.
void checkPolkitdOnTestBus(const RealRig& rig) {
    const QDBusReply<uint> pid =
        rig.connection().interface()->servicePid(QStringLiteral("org.freedesktop.PolicyKit1"));
    QVERIFY2(pid.isValid(), qPrintable(pid.error().message()));
    QFile environ(QStringLiteral("/proc/%1/environ").arg(pid.value()));
    QVERIFY(environ.open(QIODevice::ReadOnly));
    QVERIFY(environ.readAll().split('\0').contains("DBUS_SYSTEM_BUS_ADDRESS=" +
                                                   rig.bus().address().toUtf8()));
    QCOMPARE(QFile::symLinkTarget(
                 QStringLiteral("/proc/%1/root/run/dbus/system_bus_socket").arg(pid.value())),
             rig.bus().socket());
}

}  // namespace

class RealTimedatedTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase();
    void init();
    void journey_data();
    void journey();
    void stopThatOutlastsTheBound();
    void refusedStop_data();
    void refusedStop();
    void noServiceManager_data();
    void noServiceManager();
    void idleExitWhileAway();
    void outOfRange_data();
    void outOfRange();
    void polkit_data();
    void polkit();
    void polkitUnanswered();
    void timeSync_data();
    void timeSync();

  private:
    SandboxClock sandbox_;
};

void RealTimedatedTest::initTestCase() {
    useJapan();
    if (!QFile::exists(kTimedated)) QSKIP("no systemd-timedated on this machine");
    // The sandbox is what keeps timedated's clock_settime off the machine's clock.
    QVERIFY2(inOwnUserNamespace() && sandbox_.ready() && onPrivateClock(),
             "run this test under tools/sandbox/run-sandboxed (ctest does)");
}

void RealTimedatedTest::init() {
    sandbox_.reset();
    // In the polkit cases the program's side runs as the user nobody, on the same clock.
    QFile::setPermissions(QString::fromLocal8Bit(qgetenv("JIKUVANE_SANDBOX_CLOCK")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                              QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther);
}

void RealTimedatedTest::journey_data() {
    QTest::addColumn<QJsonObject>("manager");
    QTest::addColumn<QString>("unitAfter");
    QTest::newRow("time sync off") << unitOff() << "inactive/disabled";
    QTest::newRow("time sync on, stop job of 2 s") << unitOn(2.0) << "active/enabled";
}

void RealTimedatedTest::journey() {
    QFETCH(QJsonObject, manager);
    QFETCH(QString, unitAfter);
    RealRig rig(manager);
    QVERIFY(rig.ready());
    ClockScope scope(std::make_unique<TimedatedClock>(rig.connection()));

    // The unit stopped and disabled for the journey, the clock at the picked moment.
    changeToPicked(rig);
    if (QTest::currentTestFailed()) return;
    const std::int64_t ran = rig.travel.clockAtChange().usec() - pickedMoment();
    QVERIFY2(ran >= 0 && ran < 1'000'000, qPrintable(describe(ran)));

    QTest::qWait(300);
    rig.travel.TravelTick();
    runToEnd(rig.travel.TravelPress());
    QCOMPARE(rig.controls.refusals, QStringList());
    QCOMPARE(rig.travel.travelStage(), -1);
    const std::int64_t error = sandbox_.offsetUsec();
    qInfo("restore error against the real time: %lld µs", static_cast<long long>(error));
    QVERIFY2(std::abs(error) <= kRestoreTolerance, qPrintable(describe(error)));
    QTRY_COMPARE_WITH_TIMEOUT(rig.unitState(), unitAfter, 5000);
}

void RealTimedatedTest::stopThatOutlastsTheBound() {
    // The unit takes 17 s to stop; the program waits 15 s for time sync to stop, then gives
    // up: nothing changed, time sync on again.
    RealRig rig(unitOn(17.0));
    QVERIFY(rig.ready());
    ClockScope scope(std::make_unique<TimedatedClock>(rig.connection()));
    rig.controls.pick(kPickedTexts);
    QElapsedTimer took;
    took.start();
    runToEnd(rig.travel.TravelPress());
    QVERIFY2(took.elapsed() >= 15'000, qPrintable(QString::number(took.elapsed())));
    QCOMPARE(rig.travel.travelStage(), -1);
    QVERIFY(rig.controls.homeLook());
    QCOMPARE(rig.controls.errors.size(), 1);
    QCOMPARE(rig.controls.errors[0].kind(), RuntimeError::Kind::TimeSync);
    QVERIFY2(rig.controls.errors[0].message().contains(QStringLiteral("15 秒待っても")),
             qPrintable(rig.controls.errors[0].message()));
    QCOMPARE(sandbox_.offsetUsec(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(rig.unitState(), QStringLiteral("active/enabled"), 5000);
}

void RealTimedatedTest::refusedStop_data() {
    QTest::addColumn<bool>("startRefused");
    QTest::addColumn<QString>("unitAfter");
    QTest::newRow("time sync switched on again") << false << "active/enabled";
    // Then the user is told that time sync may be off, and how to switch it on.
    QTest::newRow("switching it on again refused too") << true << "active/disabled";
}

void RealTimedatedTest::refusedStop() {
    QFETCH(bool, startRefused);
    QFETCH(QString, unitAfter);
    // The manager refuses to stop the unit (RefuseManualStop=yes, say): timedated has
    // disabled it first and answers SetNTP(false) with the error, the unit still running.
    QJsonObject manager = unitOn();
    manager["StopError"] = "org.freedesktop.systemd1.OnlyByDependency";
    // timedated then stops the unit it cannot enable: refused again, the unit stays disabled.
    if (startRefused) manager["EnableError"] = "org.freedesktop.DBus.Error.AccessDenied";
    RealRig rig(manager);
    QVERIFY(rig.ready());
    ClockScope scope(std::make_unique<TimedatedClock>(rig.connection()));
    rig.controls.pick(kPickedTexts);
    runToEnd(rig.travel.TravelPress());

    QCOMPARE(rig.travel.travelStage(), -1);
    QVERIFY(rig.controls.homeLook());
    QCOMPARE(sandbox_.offsetUsec(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(rig.unitState(), unitAfter, 5000);
    QCOMPARE(rig.controls.errors.size(), 1);
    const RuntimeError& error = rig.controls.errors[0];
    QVERIFY2(error.details().contains(QStringLiteral("OnlyByDependency")),
             qPrintable(error.details()));
    const bool told = error.message().contains(QStringLiteral("timedatectl set-ntp true"));
    QVERIFY2(told == startRefused, qPrintable(error.message()));
    if (!startRefused) return;
    QCOMPARE(error.kind(), RuntimeError::Kind::TimeSync);
    // What the message says works, once the manager lets it.
    rig.configure({{"StopError", ""}, {"EnableError", ""}});
    int exitCode = 0;
    const QString out =
        rig.run({QStringLiteral("timedatectl"), QStringLiteral("set-ntp"), QStringLiteral("true")},
                &exitCode);
    QVERIFY2(exitCode == 0, qPrintable(out));
    QTRY_COMPARE_WITH_TIMEOUT(rig.unitState(), QStringLiteral("active/enabled"), 5000);
}

void RealTimedatedTest::noServiceManager_data() {
    QTest::addColumn<bool>("capability");
    QTest::addColumn<QString>("backend");
    QTest::newRow("CAP_SYS_TIME: travels, time sync left alone") << true << "system timesync=no";
    QTest::newRow("no CAP_SYS_TIME: refused, the service manager named") << false << "timedated";
}

void RealTimedatedTest::noServiceManager() {
    QFETCH(bool, capability);
    QFETCH(QString, backend);
    // timedated runs, but no service manager is on the bus (a container): it cannot tell
    // whether time sync is on and answers every call with System.Error.EHOSTUNREACH.
    RealRig rig({});
    QVERIFY(rig.ready());
    QProcess probe;
    probe.setProcessEnvironment(rig.bus().environment());
    QStringList args;
    if (!capability)
        args << "--inh-caps=-all"
             << "--bounding-set=-sys_time";
    args << "--" << JIKUVANE_BACKEND_PROBE << "journey"
         << "2001"
         << "10"
         << "13"
         << "9"
         << "5";
    probe.start(JIKUVANE_SETPRIV, args);
    const bool finished = probe.waitForFinished(60'000);
    if (!finished) stop(probe);
    const QString out = QString::fromUtf8(probe.readAllStandardOutput());
    const QString err = QString::fromUtf8(probe.readAllStandardError());
    QVERIFY2(finished, qPrintable(QStringLiteral("no end within 60 s\n%1\n%2").arg(out, err)));
    // A crash is told apart from an exit: QProcess gives the signal as the exit code then.
    QVERIFY2(probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0,
             qPrintable(QStringLiteral("probe %1 %2\n%3\n%4")
                            .arg(probe.exitStatus() == QProcess::NormalExit
                                     ? QStringLiteral("exited with code")
                                     : QStringLiteral("crashed, signal"))
                            .arg(probe.exitCode())
                            .arg(out, err)));
    const QStringList lines = out.split(u'\n');
    QCOMPARE(lines.value(0), QStringLiteral("cap=%1").arg(capability ? "yes" : "no"));
    QCOMPARE(lines.value(1), backend);
    if (capability) {
        QVERIFY2(!out.contains(QStringLiteral("refused")), qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("press 1 stage=0\npress 2 stage=-1\n")),
                 qPrintable(out));
        QVERIFY2(std::abs(sandbox_.offsetUsec()) < 1000,
                 qPrintable(describe(sandbox_.offsetUsec())));
    } else {
        QVERIFY2(out.contains(QStringLiteral("refused kind=Unavailable\n")), qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("サービスマネージャ")), qPrintable(out));
        QVERIFY2(!out.contains(QStringLiteral("断った")), qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("System.Error.EHOSTUNREACH")), qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("press 1 stage=-1\n")), qPrintable(out));
        QCOMPARE(sandbox_.offsetUsec(), 0);
    }
}

void RealTimedatedTest::idleExitWhileAway() {
    // timedated leaves the bus after 30 s without calls; the restore starts it again.
    RealRig rig(unitOn());
    QVERIFY(rig.ready());
    ClockScope scope(std::make_unique<TimedatedClock>(rig.connection()));
    rig.controls.pick("1999", "12", "31", "23", "59");
    runToEnd(rig.travel.TravelPress());
    QCOMPARE(rig.controls.refusals, QStringList());
    QVERIFY(rig.timedatedRuns());
    QTRY_VERIFY_WITH_TIMEOUT(!rig.timedatedRuns(), 40'000);
    rig.travel.TravelTick();
    runToEnd(rig.travel.TravelPress());
    QCOMPARE(rig.controls.refusals, QStringList());
    QCOMPARE(rig.travel.travelStage(), -1);
    const std::int64_t error = sandbox_.offsetUsec();
    qInfo("restore error after timedated was started again: %lld µs",
          static_cast<long long>(error));
    QVERIFY2(std::abs(error) <= kRestoreTolerance, qPrintable(describe(error)));
    QTRY_COMPARE_WITH_TIMEOUT(rig.unitState(), QStringLiteral("active/enabled"), 5000);
}

void RealTimedatedTest::outOfRange_data() {
    QTest::addColumn<qint64>("target");
    QTest::addColumn<QString>("answer");
    QTest::newRow("the epoch") << qint64(0) << "Invalid absolute time";
    // Before the machine started: the kernel refuses a clock behind CLOCK_MONOTONIC.
    QTest::newRow("1970-01-01 00:00:01") << qint64(1'000'000) << "Failed to set local time";
}

void RealTimedatedTest::outOfRange() {
    QFETCH(qint64, target);
    QFETCH(QString, answer);
    RealRig rig(unitOff());
    QVERIFY(rig.ready());
    TimedatedClock backend(rig.connection());
    try {
        runToEnd(backend.setRealtime(target));
        QFAIL("timedated took the moment");
    } catch (const RuntimeError& error) {
        QCOMPARE(error.kind(), RuntimeError::Kind::ClockRefused);
        QVERIFY2(error.message().contains(QStringLiteral("この日時を受け付けませんでした")),
                 qPrintable(error.message()));
        QVERIFY(error.details().contains(QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs")));
        QVERIFY2(error.details().contains(answer), qPrintable(error.details()));
    }
    QCOMPARE(sandbox_.offsetUsec(), 0);
}

void RealTimedatedTest::polkit_data() {
    QTest::addColumn<QString>("rule");
    QTest::addColumn<bool>("timeSyncOn");
    QTest::addColumn<QString>("answer");   // the agent's; none registered when null
    QTest::addColumn<QString>("refusal");  // the D-Bus error of a refused change, else empty
    QTest::addColumn<int>("ntpPrompts");   // the agent's questions on the way there
    QTest::addColumn<int>("timePrompts");
    const QString none;
    QTest::newRow("YES: travels without a question") << "YES" << true << none << "" << 0 << 0;
    QTest::newRow("NO: refused, nothing changed")
        << "NO" << true << none << "AccessDenied" << 0 << 0;
    QTest::newRow("AUTH_ADMIN_KEEP without an agent: refused, nothing changed")
        << "AUTH_ADMIN_KEEP" << true << none << "InteractiveAuthorizationRequired" << 0 << 0;
    // Kept per action: time sync and the clock each ask once; the way back asks nothing.
    QTest::newRow("AUTH_ADMIN_KEEP, the password: asked once for each action")
        << "AUTH_ADMIN_KEEP" << true << kAdminPassword << "" << 1 << 1;
    QTest::newRow("AUTH_ADMIN_KEEP, the password, time sync off: asked once")
        << "AUTH_ADMIN_KEEP" << false << kAdminPassword << "" << 0 << 1;
    QTest::newRow("AUTH_ADMIN_KEEP, a wrong password: refused, nothing changed")
        << "AUTH_ADMIN_KEEP" << true << "falsch"
        << "AccessDenied" << 1 << 0;
}

void RealTimedatedTest::polkit() {
    QFETCH(QString, rule);
    QFETCH(bool, timeSyncOn);
    QFETCH(QString, answer);
    QFETCH(QString, refusal);
    QFETCH(int, ntpPrompts);
    QFETCH(int, timePrompts);
    if (const QString missing = polkitMissing(); !missing.isEmpty()) QSKIP(qPrintable(missing));
    const QString unitBefore = timeSyncOn ? "active/enabled" : "inactive/disabled";
    RealRig rig(timeSyncOn ? unitOn() : unitOff(), rule);
    QVERIFY(rig.ready());
    const NobodysJourney journey = journeyAsNobody(rig, answer, refusal.isEmpty() ? 2 : 1);
    const QString shown = journey.out + journey.err + QStringLiteral("\nagent:\n") + journey.agent;
    QVERIFY2(journey.out.startsWith(QStringLiteral("cap=no\ntimedated\n")), qPrintable(shown));
    if (refusal.isEmpty()) {
        QVERIFY2(journey.out.endsWith(QStringLiteral("press 1 stage=0\npress 2 stage=-1\n")),
                 qPrintable(shown));
        QVERIFY2(std::abs(sandbox_.offsetUsec()) < 1000,
                 qPrintable(describe(sandbox_.offsetUsec())));
    } else {
        QVERIFY2(journey.out.contains(QStringLiteral("refused kind=NoRight\n")), qPrintable(shown));
        QVERIFY2(journey.out.contains(QStringLiteral("org.freedesktop.DBus.Error.") + refusal),
                 qPrintable(shown));
        QVERIFY2(journey.out.endsWith(QStringLiteral("press 1 stage=-1\n")), qPrintable(shown));
        QCOMPARE(sandbox_.offsetUsec(), 0);
    }
    QCOMPARE(journey.prompts("set-ntp"), ntpPrompts);
    QCOMPARE(journey.prompts("set-time"), timePrompts);
    QTRY_COMPARE_WITH_TIMEOUT(rig.unitState(), unitBefore, 5000);
    checkPolkitdOnTestBus(rig);
}

void RealTimedatedTest::polkitUnanswered() {
    // The agent asks and nobody answers: timedated's own call to polkit runs out (after 25 s)
    // and timedated answers with NoReply. Nothing was changed, so nothing needs switching on
    // again, and the user learns that the question went unanswered.
    if (const QString missing = polkitMissing(); !missing.isEmpty()) QSKIP(qPrintable(missing));
    RealRig rig(unitOn(), QStringLiteral("AUTH_ADMIN_KEEP"));
    QVERIFY(rig.ready());
    const NobodysJourney journey = journeyAsNobody(rig, QStringLiteral("-"), 1);
    const QString shown = journey.out + journey.err + QStringLiteral("\nagent:\n") + journey.agent;
    QVERIFY2(journey.out.endsWith(QStringLiteral("press 1 stage=-1\n")), qPrintable(shown));
    QVERIFY2(journey.out.contains(QStringLiteral("refused kind=NoRight\n")), qPrintable(shown));
    QVERIFY2(journey.out.contains(QStringLiteral("認証ダイアログに答えがないまま")),
             qPrintable(shown));
    QVERIFY2(!journey.out.contains(QStringLiteral("オフのままになっているかもしれません")),
             qPrintable(shown));
    // One question, not a second one for switching time sync on again.
    QCOMPARE(journey.prompts("set-ntp"), 1);
    QVERIFY2(journey.tookMs < 40'000, qPrintable(QString::number(journey.tookMs)));
    QCOMPARE(sandbox_.offsetUsec(), 0);
    QCOMPARE(rig.unitState(), QStringLiteral("active/enabled"));
}

void RealTimedatedTest::timeSync_data() {
    QTest::addColumn<bool>("suspended");
    QTest::newRow("the program suspends time sync: the clock stays at the moment") << true;
    QTest::newRow("control, the clock moved without the program: timesyncd pulls it back") << false;
}

void RealTimedatedTest::timeSync() {
    // The time sync unit is the distribution's systemd-timesyncd (run-timesyncd), on the
    // sandbox clock, against a time server of the test's that tells the real time.
    QFETCH(bool, suspended);
    const QString missing = missingFor(kTimesyncd, QStringLiteral("systemd-timesyncd"),
                                       {QStringLiteral("systemd-timesync")});
    if (!missing.isEmpty()) QSKIP(qPrintable(missing));
    if (QStandardPaths::findExecutable(QStringLiteral("ip")).isEmpty() &&
        !QFile::exists(QStringLiteral("/usr/sbin/ip")))
        QSKIP("no ip (package iproute2)");
    QJsonObject manager = unitOn();
    manager["Units"] = QJsonObject{
        {kUnit, QJsonObject{{"Active", true},
                            {"Enabled", true},
                            {"Exec", QJsonArray{QStringLiteral(JIKUVANE_RUN_TIMESYNCD)}}}}};
    RealRig rig(manager);
    QVERIFY(rig.ready());
    // timesyncd has asked its server once: it keeps the clock from here on.
    QTRY_VERIFY_WITH_TIMEOUT(rig.ntpAnswers() >= 1, 15'000);
    QTest::qWait(1000);

    // The offset of the sandbox clock from the real time at the moment: it stays while
    // nothing sets the clock.
    const auto awayBy = [&] { return sandbox_.offsetUsec(); };
    if (!suspended) {
        // Moved as a program would move it that does not suspend time sync.
        const std::int64_t now = std::chrono::duration_cast<std::chrono::microseconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count() -
                                 awayBy();
        sandbox_.setOffsetUsec(pickedMoment() - now);
        QElapsedTimer took;
        took.start();
        QTRY_VERIFY_WITH_TIMEOUT(std::abs(awayBy()) < 100'000, kSyncWithinMs);
        qInfo("timesyncd brought the clock back after %lld s", took.elapsed() / 1000);
        QCOMPARE(rig.unitState(), QStringLiteral("active/enabled"));
        return;
    }
    ClockScope scope(std::make_unique<TimedatedClock>(rig.connection()));
    changeToPicked(rig);
    if (QTest::currentTestFailed()) return;
    const std::int64_t away = awayBy();
    const int answers = rig.ntpAnswers();
    // As long as a running timesyncd takes to pull the clock back (the control).
    QElapsedTimer watched;
    watched.start();
    while (watched.elapsed() < kSyncWithinMs) {
        QVERIFY2(std::abs(awayBy() - away) < 1'000'000,
                 qPrintable(QStringLiteral("after %1 ms: %2")
                                .arg(watched.elapsed())
                                .arg(describe(awayBy() - away))));
        QTest::qWait(500);
    }
    QCOMPARE(rig.ntpAnswers(), answers);

    rig.travel.TravelTick();
    runToEnd(rig.travel.TravelPress());
    QCOMPARE(rig.controls.refusals, QStringList());
    QCOMPARE(rig.travel.travelStage(), -1);
    QTRY_COMPARE_WITH_TIMEOUT(rig.unitState(), QStringLiteral("active/enabled"), 5000);
    // timesyncd runs again, asks its server and finds the clock where the server has it.
    QTRY_VERIFY_WITH_TIMEOUT(rig.ntpAnswers() > answers, 15'000);
    QTest::qWait(1000);
    QVERIFY2(std::abs(awayBy()) < 100'000, qPrintable(describe(awayBy())));
}

QTEST_GUILESS_MAIN(RealTimedatedTest)

#include "test_realtimedated.moc"

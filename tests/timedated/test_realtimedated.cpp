// Journeys against the distribution's systemd-timedated on a private bus. timedated is started
// by the bus on demand (tests/timedated/run-timedated), in a mount namespace of its own, with
// the sandbox clock preloaded: its clock_settime moves only the sandbox clock, which this test
// process reads and sets through the same preload library (the test runs under
// tools/sandbox/run-sandboxed, inside a user namespace where the kernel refuses every change of
// the machine's clock). timedated asks the service manager whether time sync is on; systemd is
// not the service manager here, so servicemanager.py plays the time sync unit on the bus.
// Without /lib/systemd/systemd-timedated every case is skipped.

#include "fakecontrols.h"
#include "mocktimedated.h"
#include "platform/clock/timedatedclock.h"
#include "platform/runtime.h"
#include "platform/timedated/timedated.h"
#include "testsupport.h"
#include "travel/controller.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>
#include <cstdlib>

using namespace jikuvane;
using namespace jikuvane::test;

Q_DECLARE_METATYPE(RuntimeError::Kind)

namespace {

const QString kTimedated = QStringLiteral(JIKUVANE_SYSTEMD_TIMEDATED);
const QString kUnit = QStringLiteral("jikuvane-ntp.service");
constexpr std::int64_t kRestoreTolerance = 50;  // µs
const QString kManagerService = QStringLiteral("org.freedesktop.systemd1");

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
    void reset() { __atomic_store_n(offset_, 0LL, __ATOMIC_RELEASE); }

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
    explicit RealRig(const QJsonObject& manager)
        : bus_(QStringLiteral(JIKUVANE_RUN_TIMEDATED), environment()) {
        if (!bus_.started()) return;
        connection_ = bus_.connect();
        if (!manager.isEmpty()) {
            manager_.setProcessEnvironment(bus_.environment());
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

  private:
    static QProcessEnvironment environment() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The units timedated takes for time sync, instead of the lists in ntp-units.d.
        env.insert(QStringLiteral("SYSTEMD_TIMEDATED_NTP_SERVICES"), kUnit);
        env.insert(QStringLiteral("JIKUVANE_CLOCKSHIM"), QStringLiteral(JIKUVANE_CLOCKSHIM_PATH));
        return env;
    }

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

void RealTimedatedTest::init() { sandbox_.reset(); }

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

    rig.controls.pick(kPickedTexts);
    rig.travel.TravelTick();
    rig.travel.TravelPress();
    QCOMPARE(rig.controls.refusals, QStringList());
    QCOMPARE(rig.travel.travelStage(), 0);
    // The unit stopped and disabled for the journey, the clock at the picked moment.
    QCOMPARE(rig.unitState(), QStringLiteral("inactive/disabled"));
    const std::int64_t ran = rig.travel.clockAtChange().usec() - pickedMoment();
    QVERIFY2(ran >= 0 && ran < 1'000'000, qPrintable(describe(ran)));

    QTest::qWait(300);
    rig.travel.TravelTick();
    rig.travel.TravelPress();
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
    rig.travel.TravelPress();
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
    rig.travel.TravelPress();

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
    rig.travel.TravelPress();
    QCOMPARE(rig.controls.refusals, QStringList());
    QVERIFY(rig.timedatedRuns());
    QTRY_VERIFY_WITH_TIMEOUT(!rig.timedatedRuns(), 40'000);
    rig.travel.TravelTick();
    rig.travel.TravelPress();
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
        backend.setRealtime(target);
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

QTEST_GUILESS_MAIN(RealTimedatedTest)

#include "test_realtimedated.moc"

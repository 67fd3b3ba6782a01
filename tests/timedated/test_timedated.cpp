// Journeys through the timedated backend against a stand-in timedated on a private bus, the
// direct backend's handling of time sync, and the choice of backend. The stand-in keeps a
// sandbox clock; the machine's clock is never a target (and the whole run is inside a user
// namespace, where the kernel refuses to set it).

#include "fakecontrols.h"
#include "mocktimedated.h"
#include "platform/clock/choice.h"
#include "platform/clock/directclock.h"
#include "platform/clock/timedatedclock.h"
#include "platform/runtime.h"
#include "platform/timedated/timedated.h"
#include "testsupport.h"
#include "travel/controller.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTimer>
#include <QtTest>
#include <cstdlib>

using namespace jikuvane;
using namespace jikuvane::test;

Q_DECLARE_METATYPE(RuntimeError::Kind)
Q_DECLARE_METATYPE(jikuvane::ClockSetter)

namespace {

constexpr std::int64_t kTolerance = 5'000;  // 5 ms
// Readings to the microsecond, each rounded down: a sum of them may be off by one or two.
constexpr std::int64_t kRounding = 2;
// How far apart the anchor's two clock reads may lie on a busy machine.
constexpr std::int64_t kAnchorSpan = 100;
const QString kAccessDenied = QStringLiteral("org.freedesktop.DBus.Error.AccessDenied");

// Controls that keep the errors themselves, for their kind and details.
struct Controls : FakeControls {
    QList<RuntimeError> errors;
    void reportRefusal(const QString& what, const RuntimeError& error) override {
        FakeControls::reportRefusal(what, error);
        errors << error;
    }
};

TimedatedClock::Options fastOptions() {
    TimedatedClock::Options options;
    options.timing.settleMs = 15'000;
    options.timing.pollMs = 50;
    options.timeouts.interactiveMs = 20'000;
    options.timeouts.readMs = 5'000;
    return options;
}

// A private bus with the stand-in on it, the timedated backend installed on it, and a travel
// controller on fake controls. "Real time" in this world is the stand-in's clock as it would
// run untouched from the start: realAt(boottime).
class Rig {
  public:
    explicit Rig(const QJsonObject& parameters, TimedatedClock::Options options = fastOptions())
        : mock_(std::make_unique<MockTimedated>(bus_, parameters)) {
        if (!mock_->started()) return;
        MockTimedated* mock = mock_.get();
        options.reader = [mock] { return mock->clock(); };
        auto backend = std::make_unique<TimedatedClock>(bus_.connect(), std::move(options));
        backend_ = backend.get();
        previous_ = swapClock(std::move(backend));
        startBoot_ = boottimeUsec();
        startClock_ = mock_->clockAt(startBoot_);
    }
    ~Rig() {
        if (backend_) swapClock(std::move(previous_));
    }

    bool ready() const { return backend_ != nullptr; }
    QString failure() const { return bus_.started() ? mock_->failure() : "no private bus"; }

    std::int64_t realAt(std::int64_t boottime) const {
        return startClock_ + (boottime - startBoot_);
    }
    // How far the stand-in's clock is from the real time now.
    std::int64_t clockError() const {
        const std::int64_t now = boottimeUsec();
        return mock_->clockAt(now) - realAt(now);
    }

    MockTimedated& mock() { return *mock_; }
    TimedatedClock& backend() { return *backend_; }

    Controls controls;
    TravelController travel{controls};

  private:
    PrivateBus bus_;
    std::unique_ptr<MockTimedated> mock_;
    TimedatedClock* backend_ = nullptr;
    std::unique_ptr<ClockBackend> previous_;
    std::int64_t startBoot_ = 0;
    std::int64_t startClock_ = 0;
};

#define REQUIRE_READY(rig) QVERIFY2((rig).ready(), qPrintable((rig).failure()))

QJsonArray callsOf(const QJsonArray& journal, const QString& method, bool applied) {
    QJsonArray calls;
    for (const QJsonValue& value : journal) {
        const QJsonObject call = value.toObject();
        if (call[QStringLiteral("method")].toString() == method &&
            (!applied || !call[QStringLiteral("applied")].isNull()))
            calls.append(call);
    }
    return calls;
}

std::int64_t field(const QJsonValue& call, const char* name) {
    return std::int64_t(call.toObject()[QLatin1String(name)].toDouble());
}

QJsonArray argsOf(const QJsonValue& call) {
    return call.toObject()[QLatin1String("args")].toArray();
}

QString describe(std::int64_t usec) { return QStringLiteral("%1 µs").arg(usec); }

}  // namespace

class TimedatedTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase();
    void journey_data();
    void journey();
    void refusedChange_data();
    void refusedChange();
    void refusedRestoreCanBeRetried_data();
    void refusedRestoreCanBeRetried();
    void timeSyncThatCannotResume();
    void journeyStateResumesTimeSync();
    void noTimedated_data();
    void noTimedated();
    void lateAuthorisation_data();
    void lateAuthorisation();
    void waitHoldsTheProgramBack();
    void directBackendSuspendsTimeSync_data();
    void directBackendSuspendsTimeSync();
    void backendChoiceFacts_data();
    void backendChoiceFacts();
    void backendChoice_data();
    void backendChoice();
};

void TimedatedTest::initTestCase() {
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    qputenv("TZ", "Asia/Tokyo");
    ::tzset();
}

void TimedatedTest::journey_data() {
    QTest::addColumn<QJsonObject>("parameters");
    QTest::addColumn<QString>("sequence");
    // One set for the change, one for the restore.
    const QString plain = QStringLiteral("SetTime SetTime");
    const QString suspended = QStringLiteral("SetNTP(false) SetTime SetTime SetNTP(true)");
    QTest::newRow("time sync off") << QJsonObject{{"NTP", false}} << plain;
    QTest::newRow("time sync on") << QJsonObject{{"NTP", true}} << suspended;
    QTest::newRow("time sync reads on for 8 s after it is turned off")
        << QJsonObject{{"NTP", true}, {"NTPLag", 8}} << suspended;
    QTest::newRow("password dialog of 1.5 s at the change and at the restore")
        << QJsonObject{{"NTP", false},
                       {"AuthDelay", QJsonObject{{"SetTime#1", 1.5}, {"SetTime#2", 1.5}}}}
        << plain;
}

void TimedatedTest::journey() {
    QFETCH(QJsonObject, parameters);
    QFETCH(QString, sequence);
    Rig rig(parameters);
    REQUIRE_READY(rig);
    const bool syncOn = parameters["NTP"].toBool();
    const double lag = parameters["NTPLag"].toDouble();

    rig.controls.pick(kPickedTexts);
    rig.travel.TravelTick();
    runToEnd(rig.travel.TravelPress());
    const std::int64_t changed = boottimeUsec();
    QCOMPARE(rig.controls.refusals, QStringList());
    QCOMPARE(rig.travel.travelStage(), 0);
    QVERIFY(rig.controls.awayLook());
    QCOMPARE(rig.backend().timeSyncWasOn(), syncOn);
    QCOMPARE(rig.mock().ntp(), false);

    // The change: one absolute set, date and time together, to the picked moment itself.
    const RealUsec picked = pickedMoment();
    QJsonArray sets = callsOf(rig.mock().journal(), "SetTime", true);
    QCOMPARE(sets.size(), 1);
    QCOMPARE(argsOf(sets[0]), (QJsonArray{qint64(picked), false, true}));
    QCOMPARE(field(sets[0], "after"), picked);
    // The clock read back after the change has run on from there, no further than the time
    // since the set was applied.
    const std::int64_t run = rig.travel.clockAtChange().usec() - picked;
    QVERIFY2(run >= 0 && run <= changed - field(sets[0], "applied"), qPrintable(describe(run)));
    if (lag > 0) {
        const QJsonValue off = callsOf(rig.mock().journal(), "SetNTP", true)[0];
        QVERIFY(field(sets[0], "applied") - field(off, "applied") >= std::int64_t(lag * 1e6));
    }

    // Away a little; the estimate keeps the real time.
    QTest::qWait(300);
    const std::int64_t beforeTick = boottimeUsec();
    rig.travel.TravelTick();
    const std::int64_t afterTick = boottimeUsec();
    const std::int64_t estimate = rig.travel.realNow().usec();
    // The anchor pairs two clocks read one after the other: it can be no closer than the
    // span between the reads (microseconds when the machine is busy). The estimate then runs
    // on exactly from it.
    const std::int64_t anchorOff =
        rig.travel.realAtChange().usec() - rig.realAt(rig.travel.elapsedAtChange());
    QVERIFY2(std::abs(anchorOff) <= kAnchorSpan, qPrintable(describe(anchorOff)));
    QVERIFY2(
        estimate - anchorOff >= rig.realAt(beforeTick) - kRounding &&
            estimate - anchorOff <= rig.realAt(afterTick) + kRounding,
        qPrintable(QStringLiteral("%1 after the tick began; anchor off by %2")
                       .arg(describe(estimate - rig.realAt(beforeTick)), describe(anchorOff))));

    // The restore: lands on the real time of the moment timedated applies it, however long
    // the password dialog held it.
    runToEnd(rig.travel.TravelPress());
    QCOMPARE(rig.controls.refusals, QStringList());
    QCOMPARE(rig.travel.travelStage(), -1);
    QVERIFY(rig.controls.homeLook());
    const QJsonArray journal = rig.mock().journal();
    sets = callsOf(journal, "SetTime", true);
    QCOMPARE(sets.size(), 2);
    QCOMPARE(argsOf(sets[1]), (QJsonArray{argsOf(sets[1])[0], true, true}));
    const std::int64_t restoreError =
        field(sets[1], "after") - rig.realAt(field(sets[1], "applied"));
    QVERIFY2(std::abs(restoreError) < kTolerance, qPrintable(describe(restoreError)));
    QVERIFY(std::abs(rig.clockError()) < kTolerance);

    QCOMPARE(rig.mock().sequence(), sequence);
    QCOMPARE(rig.mock().ntp(), syncOn);
    QCOMPARE(rig.backend().timeSyncWasOn(), false);
}

void TimedatedTest::refusedChange_data() {
    QTest::addColumn<QJsonObject>("parameters");
    QTest::addColumn<int>("settleMs");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<QString>("sequence");
    QTest::addColumn<RuntimeError::Kind>("kind");
    QTest::addColumn<QString>("message");  // a part of it
    QTest::addColumn<QString>("error");    // the D-Bus error in the details
    using K = RuntimeError::Kind;
    const QString denied = QStringLiteral("時計を変更する許可が得られませんでした");
    const QJsonObject denyChange{{"SetTime#1", kAccessDenied}};

    QTest::newRow("denied, time sync off")
        << QJsonObject{{"NTP", false}, {"Fail", denyChange}} << 15'000 << 20'000 << "SetTime!"
        << K::NoRight << denied << kAccessDenied;
    QTest::newRow("denied, time sync on again")
        << QJsonObject{{"NTP", true}, {"Fail", denyChange}} << 15'000 << 20'000
        << "SetNTP(false) SetTime! SetNTP(true)" << K::NoRight << denied << kAccessDenied;
    // The user cancels the password dialog after a while, once time sync has taken its time
    // to stop: still nothing changed, and time sync on again.
    QTest::newRow("dialog cancelled after time sync lagged, time sync on again")
        << QJsonObject{{"NTP", true},
                       {"NTPLag", 0.5},
                       {"AuthDelay", QJsonObject{{"SetTime#1", 0.5}}},
                       {"Fail", denyChange}}
        << 15'000 << 20'000 << "SetNTP(false) SetTime! SetNTP(true)" << K::NoRight << denied
        << kAccessDenied;
    QTest::newRow("no authentication agent")
        << QJsonObject{{"Fail",
                        QJsonObject{
                            {"SetTime#1",
                             "org.freedesktop.DBus.Error.InteractiveAuthorizationRequired"}}}}
        << 15'000 << 20'000 << "SetTime!" << K::NoRight << QStringLiteral("認証エージェント")
        << "org.freedesktop.DBus.Error.InteractiveAuthorizationRequired";
    QTest::newRow("invalid arguments")
        << QJsonObject{{"Fail",
                        QJsonObject{{"SetTime#1", "org.freedesktop.DBus.Error.InvalidArgs"}}}}
        << 15'000 << 20'000 << "SetTime!" << K::ClockRefused
        << QStringLiteral("この日時を受け付けませんでした")
        << "org.freedesktop.DBus.Error.InvalidArgs";
    QTest::newRow("some other failure")
        << QJsonObject{{"Fail", QJsonObject{{"SetTime#1", "org.freedesktop.DBus.Error.Failed"}}}}
        << 15'000 << 20'000 << "SetTime!" << K::ClockRefused << QStringLiteral("断った")
        << "org.freedesktop.DBus.Error.Failed";
    QTest::newRow("no answer within the timeout")
        << QJsonObject{{"AuthDelay", QJsonObject{{"SetTime#1", 3}}}} << 15'000 << 400 << "SetTime"
        << K::Other << QStringLiteral("0.4 秒待っても timedated から返事がなかった")
        << "org.freedesktop.DBus.Error.NoReply";
    QTest::newRow("time sync does not stop within the bound")
        << QJsonObject{{"NTP", true}, {"NTPLag", 30}} << 1'000 << 20'000
        << "SetNTP(false) SetTime! SetNTP(true)" << K::TimeSync
        << QStringLiteral("自動時刻合わせを止めましたが、1 秒待っても")
        << "org.freedesktop.timedate1.AutomaticTimeSyncEnabled";
    QTest::newRow("turning time sync off denied")
        << QJsonObject{{"NTP", true}, {"Fail", QJsonObject{{"SetNTP#1", kAccessDenied}}}} << 15'000
        << 20'000 << "SetNTP(false)!" << K::NoRight
        << QStringLiteral("自動時刻合わせを止める許可が得られませんでした") << kAccessDenied;
    // timedated disabled the service before its stop failed: time sync is switched on again.
    const QString stopFailed = QStringLiteral("org.freedesktop.systemd1.OnlyByDependency");
    QTest::newRow("stopping time sync failed, switched on again")
        << QJsonObject{{"NTP", true}, {"Fail", QJsonObject{{"SetNTP#1", stopFailed}}}} << 15'000
        << 20'000 << "SetNTP(false)! SetNTP(true)" << K::ClockRefused
        << QStringLiteral("自動時刻合わせを止めることができませんでした") << stopFailed;
    QTest::newRow("stopping time sync failed, switching it on again too")
        << QJsonObject{{"NTP", true},
                       {"Fail", QJsonObject{{"SetNTP#1", stopFailed}, {"SetNTP#2", stopFailed}}}}
        << 15'000 << 20'000 << "SetNTP(false)! SetNTP(true)!" << K::TimeSync
        << QStringLiteral(
               "オフのままになっているかもしれません。システムの日時の設定で自動時刻合わ"
               "せをオンにしてください（端末では timedatectl set-ntp true）")
        << stopFailed;
    QTest::newRow("no NTP support")
        << QJsonObject{{"NTP", true}, {"CanNTP", false}} << 15'000 << 20'000 << "SetNTP(false)!"
        << K::TimeSync << QStringLiteral("自動時刻合わせ（NTP）を切り替えられない")
        << "org.freedesktop.timedate1.NoNTPSupport";
}

void TimedatedTest::refusedChange() {
    QFETCH(QJsonObject, parameters);
    QFETCH(int, settleMs);
    QFETCH(int, timeoutMs);
    QFETCH(QString, sequence);
    QFETCH(RuntimeError::Kind, kind);
    QFETCH(QString, message);
    QFETCH(QString, error);
    TimedatedClock::Options options = fastOptions();
    options.timing.settleMs = settleMs;
    options.timeouts.interactiveMs = timeoutMs;
    Rig rig(parameters, options);
    REQUIRE_READY(rig);

    rig.controls.pick(kPickedTexts);
    runToEnd(rig.travel.TravelPress());

    // Nothing half-done: the clock at the real time, time sync as it was, the home look.
    QVERIFY2(std::abs(rig.clockError()) < kTolerance, qPrintable(describe(rig.clockError())));
    QCOMPARE(rig.mock().sequence(), sequence);
    QCOMPARE(rig.mock().ntp(), parameters["NTP"].toBool());
    QCOMPARE(rig.travel.travelStage(), -1);
    QVERIFY(rig.controls.homeLook());

    QCOMPARE(rig.controls.errors.size(), 1);
    const RuntimeError& refusal = rig.controls.errors[0];
    QCOMPARE(refusal.kind(), kind);
    QVERIFY2(refusal.message().contains(message), qPrintable(refusal.message()));
    QVERIFY2(refusal.details().contains(error), qPrintable(refusal.details()));
    QVERIFY(rig.controls.refusals[0].startsWith(QStringLiteral("時計を変更できませんでした。")));
}

void TimedatedTest::refusedRestoreCanBeRetried_data() {
    QTest::addColumn<bool>("syncOn");
    QTest::newRow("time sync off") << false;
    QTest::newRow("time sync on") << true;
}

void TimedatedTest::refusedRestoreCanBeRetried() {
    QFETCH(bool, syncOn);
    // The change is SetTime#1, the restore SetTime#2.
    Rig rig({{"NTP", syncOn}, {"Fail", QJsonObject{{"SetTime#2", kAccessDenied}}}});
    REQUIRE_READY(rig);
    rig.controls.pick("1999", "12", "31", "23", "59");
    runToEnd(rig.travel.TravelPress());
    QCOMPARE(rig.travel.travelStage(), 0);

    // Denied: still away, with time sync still off until the clock is back.
    runToEnd(rig.travel.TravelPress());
    QCOMPARE(rig.travel.travelStage(), 0);
    QVERIFY(rig.controls.awayLook());
    QCOMPARE(rig.controls.errors.size(), 1);
    QCOMPARE(rig.controls.errors[0].kind(), RuntimeError::Kind::NoRight);
    QVERIFY(rig.controls.refusals[0].startsWith(QStringLiteral("時計を元に戻せませんでした。")));
    // The clock has run on untouched from the change.
    const QJsonObject change = callsOf(rig.mock().journal(), "SetTime", true)[0].toObject();
    QCOMPARE(field(change, "after"), localMoment(1999, 12, 31, 23, 59));
    const std::int64_t now = boottimeUsec();
    const std::int64_t drift =
        rig.mock().clockAt(now) - (field(change, "after") + now - field(change, "applied"));
    QVERIFY2(std::abs(drift) < kTolerance, qPrintable(describe(drift)));
    QCOMPARE(rig.mock().ntp(), false);
    QCOMPARE(rig.backend().timeSyncWasOn(), syncOn);

    // Pressed again: back to the real time.
    QTest::qWait(200);
    runToEnd(rig.travel.TravelPress());
    QCOMPARE(rig.controls.errors.size(), 1);
    QCOMPARE(rig.travel.travelStage(), -1);
    QVERIFY(rig.controls.homeLook());
    QVERIFY2(std::abs(rig.clockError()) < kTolerance, qPrintable(describe(rig.clockError())));
    QCOMPARE(rig.mock().sequence(),
             syncOn ? QStringLiteral("SetNTP(false) SetTime SetTime! SetTime SetNTP(true)")
                    : QStringLiteral("SetTime SetTime! SetTime"));
    QCOMPARE(rig.mock().ntp(), syncOn);
}

void TimedatedTest::timeSyncThatCannotResume() {
    Rig rig({{"NTP", true}, {"Fail", QJsonObject{{"SetNTP#2", kAccessDenied}}}});
    REQUIRE_READY(rig);
    rig.controls.pick(kPickedTexts);
    runToEnd(rig.travel.TravelPress());
    runToEnd(rig.travel.TravelPress());

    // The clock is back and the program at home; the user is told to turn time sync on.
    QCOMPARE(rig.travel.travelStage(), -1);
    QVERIFY(rig.controls.homeLook());
    QVERIFY(std::abs(rig.clockError()) < kTolerance);
    QCOMPARE(rig.mock().sequence(), QStringLiteral("SetNTP(false) SetTime SetTime SetNTP(true)!"));
    QCOMPARE(rig.mock().ntp(), false);
    QCOMPARE(rig.controls.errors.size(), 1);
    const RuntimeError& error = rig.controls.errors[0];
    QCOMPARE(error.kind(), RuntimeError::Kind::TimeSync);
    QVERIFY2(error.message().contains(QStringLiteral("自動時刻合わせを再開できませんでした")),
             qPrintable(error.message()));
    QVERIFY(error.message().contains(QStringLiteral("timedatectl set-ntp true")));
    QVERIFY(error.details().contains(kAccessDenied));
}

void TimedatedTest::journeyStateResumesTimeSync() {
    // A journey that outlived the program: time sync is off (turned off by the change), and
    // the state put back into a new backend says it was on.
    Rig rig({{"NTP", false}});
    REQUIRE_READY(rig);
    rig.backend().setTimeSyncWasOn(true);
    QCOMPARE(rig.backend().timeSyncWasOn(), true);
    runToEnd(rig.backend().setRealtimeTracking([&] { return rig.realAt(boottimeUsec()); }));
    runToEnd(rig.backend().finishRestore());
    QCOMPARE(rig.mock().sequence(), QStringLiteral("SetTime SetNTP(true)"));
    QCOMPARE(rig.mock().ntp(), true);
    QCOMPARE(rig.backend().timeSyncWasOn(), false);
}

void TimedatedTest::noTimedated_data() {
    QTest::addColumn<bool>("busRuns");
    QTest::addColumn<QString>("message");
    QTest::newRow("bus without timedated") << true << QStringLiteral("が見つからないため");
    QTest::newRow("no bus") << false << QStringLiteral("システムバスにつながらないため");
}

void TimedatedTest::noTimedated() {
    QFETCH(bool, busRuns);
    QFETCH(QString, message);
    PrivateBus bus;
    QVERIFY(bus.started());
    const QDBusConnection connection =
        busRuns ? bus.connect()
                : QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"),
                                                QStringLiteral("no-bus"));
    // Ends the connection once the backend on it is gone, also when a check fails.
    const auto endNoBus = qScopeGuard([busRuns] {
        if (!busRuns) QDBusConnection::disconnectFromBus(QStringLiteral("no-bus"));
    });
    QCOMPARE(connection.isConnected(), busRuns);
    QCOMPARE(Timedated::reachable(connection), false);
    auto backend = std::make_unique<TimedatedClock>(connection, fastOptions());
    TimedatedClock* timedated = backend.get();
    ClockScope installed(std::move(backend));
    Controls controls;
    TravelController travel(controls);
    controls.pick(kPickedTexts);
    const RealUsec before = timedated->realtime();
    runToEnd(travel.TravelPress());

    QCOMPARE(travel.travelStage(), -1);
    QVERIFY(controls.homeLook());
    QCOMPARE(controls.errors.size(), 1);
    QCOMPARE(controls.errors[0].kind(), RuntimeError::Kind::Unavailable);
    QVERIFY2(controls.errors[0].message().contains(message),
             qPrintable(controls.errors[0].message()));
    QVERIFY(controls.errors[0].message().contains(QStringLiteral("CAP_SYS_TIME")));
    QVERIFY(std::abs(travel.realAtChange().usec() - before) < 60 * kSecond);
}

void TimedatedTest::lateAuthorisation_data() {
    QTest::addColumn<int>("late");  // which SetTime the password dialog holds: 1 change, 2 restore
    QTest::addColumn<QString>("what");
    QTest::newRow("restore") << 2 << QStringLiteral("時計を元に戻せませんでした。");
    QTest::newRow("change") << 1 << QStringLiteral("時計を変更できませんでした。");
}

void TimedatedTest::lateAuthorisation() {
    QFETCH(int, late);
    QFETCH(QString, what);
    // The user authenticates 1.5 s after the call; the program waits 0.4 s for the answer, the
    // user presses again meanwhile. timedated carries out the earlier call all the same.
    TimedatedClock::Options options = fastOptions();
    options.timeouts.interactiveMs = 400;
    Rig rig(
        {{"NTP", true}, {"AuthDelay", QJsonObject{{QStringLiteral("SetTime#%1").arg(late), 1.5}}}},
        options);
    REQUIRE_READY(rig);
    rig.controls.pick(kPickedTexts);
    if (late == 2) {
        runToEnd(rig.travel.TravelPress());
        QCOMPARE(rig.travel.travelStage(), 0);
        rig.travel.TravelTick();
    }
    const int stageBefore = rig.travel.travelStage();
    runToEnd(rig.travel.TravelPress());  // given up on after 0.4 s
    QCOMPARE(rig.travel.travelStage(), stageBefore);
    QCOMPARE(rig.controls.errors.size(), 1);
    QVERIFY2(rig.controls.errors[0].message().contains(QStringLiteral("0.4 秒待っても")),
             qPrintable(rig.controls.errors[0].message()));

    rig.travel.TravelTick();
    runToEnd(rig.travel.TravelPress());  // the second press, while the first set is still out
    QCOMPARE(rig.travel.travelStage(), stageBefore);
    QCOMPARE(rig.controls.errors.size(), 2);
    QVERIFY2(rig.controls.refusals[1].startsWith(what), qPrintable(rig.controls.refusals[1]));
    QVERIFY2(
        rig.controls.errors[1].message().contains(QStringLiteral("前の要求がまだ認証を待って")),
        qPrintable(rig.controls.errors[1].message()));

    // The late answer: the set lands once, and the window follows the clock.
    // (Before it, the journal holds every set applied: the change of the restore row, or none.)
    QTRY_COMPARE_WITH_TIMEOUT(callsOf(rig.mock().journal(), "SetTime", true).size(), late, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(rig.travel.travelStage(), late == 2 ? -1 : 0, 2000);
    QTest::qWait(200);
    QCOMPARE(callsOf(rig.mock().journal(), "SetTime", true).size(), late);
    if (late == 2) {
        QVERIFY2(std::abs(rig.clockError()) < kTolerance, qPrintable(describe(rig.clockError())));
        QVERIFY(rig.controls.homeLook());
        QTRY_COMPARE_WITH_TIMEOUT(rig.mock().ntp(), true, 2000);
        return;
    }
    // The change: away, time sync still off, and the restore brings the clock home.
    QVERIFY(rig.controls.awayLook());
    QCOMPARE(rig.mock().ntp(), false);
    rig.travel.TravelTick();
    runToEnd(rig.travel.TravelPress());
    QCOMPARE(rig.travel.travelStage(), -1);
    QVERIFY2(std::abs(rig.clockError()) < kTolerance, qPrintable(describe(rig.clockError())));
    QCOMPARE(rig.mock().ntp(), true);
}

void TimedatedTest::waitHoldsTheProgramBack() {
    // While the password dialog is up the event loop runs on (timers fire, a posted call
    // arrives), but the journey is under way: a tick changes nothing, and a second press is
    // not taken. The restore is the second SetTime (the first is the change).
    Rig rig({{"AuthDelay", QJsonObject{{"SetTime#2", 1.0}}}});
    REQUIRE_READY(rig);
    rig.controls.pick(kPickedTexts);
    runToEnd(rig.travel.TravelPress());
    QCOMPARE(rig.travel.state(), JourneyState::Away);

    int ticks = 0, ticksWhileRestoring = 0, pressesWhileRestoring = 0;
    QTimer tick;
    tick.setInterval(1);
    connect(&tick, &QTimer::timeout, [&] {
        ++ticks;
        if (rig.travel.state() == JourneyState::Restoring) {
            ++ticksWhileRestoring;
            // The captions stand still: nothing of the tick runs inside the restore.
            rig.controls.clockCaption = QStringLiteral("held");
            rig.travel.TravelTick();
            QCOMPARE(rig.controls.clockCaption, QStringLiteral("held"));
            if (pressesWhileRestoring++ == 0) start(rig.travel.TravelPress(), [](auto) {});
        } else {
            rig.travel.TravelTick();
        }
    });
    tick.start();
    QTest::qWait(50);
    QVERIFY(ticks > 0);

    bool delivered = false;
    QTimer::singleShot(0, this, [&] { delivered = true; });  // a posted call
    const std::int64_t begun = boottimeUsec();
    runToEnd(rig.travel.TravelPress());
    const std::int64_t waited = boottimeUsec() - begun;
    QVERIFY2(waited >= 1'000'000, qPrintable(describe(waited)));
    QVERIFY(ticksWhileRestoring > 0);
    QVERIFY(delivered);
    QCOMPARE(rig.travel.travelStage(), -1);
    QCOMPARE(rig.travel.state(), JourneyState::Home);
    // The press made while the restore waited changed nothing: one change, one restore.
    QCOMPARE(rig.mock().sequence(), QStringLiteral("SetTime SetTime"));
    QVERIFY(std::abs(rig.clockError()) < kTolerance);
    rig.controls.clockCaption.clear();
    QTRY_VERIFY_WITH_TIMEOUT(!rig.controls.clockCaption.isEmpty(), 2000);  // it ticks on
}

void TimedatedTest::directBackendSuspendsTimeSync_data() {
    QTest::addColumn<bool>("withTimedated");
    QTest::addColumn<QString>("sequence");
    QTest::newRow("timedated on the bus") << true << "SetNTP(false) SetNTP(true) SetNTP(true)";
    QTest::newRow("no timedated") << false << "";
}

void TimedatedTest::directBackendSuspendsTimeSync() {
    QFETCH(bool, withTimedated);
    QFETCH(QString, sequence);
    // The direct backend reaches the kernel's clock setter: only where the kernel refuses.
    if (!inOwnUserNamespace()) QSKIP("needs a user namespace of its own (unshare -Ur)");
    PrivateBus bus;
    QVERIFY(bus.started());
    std::unique_ptr<MockTimedated> mock;
    if (withTimedated) {
        mock = std::make_unique<MockTimedated>(bus, QJsonObject{{"NTP", true}, {"NTPLag", 0.3}});
        QVERIFY2(mock->started(), qPrintable(mock->failure()));
    }
    DirectClock direct(bus.connect(), {2'000, 50});
    QCOMPARE(runToEnd(direct.managesTimeSync()), withTimedated);

    runToEnd(direct.prepareChange());
    QCOMPARE(direct.timeSyncWasOn(), withTimedated);
    if (mock) QCOMPARE(mock->ntp(), false);
    // The set itself goes to clock_settime; here the kernel refuses it. (The target is the
    // clock's own time, so even a kernel that took it would not move the clock.)
    try {
        runToEnd(direct.setRealtime(direct.realtime()));
        QFAIL("the kernel took a clock change inside the user namespace");
    } catch (const RuntimeError& error) {
        QCOMPARE(error.kind(), RuntimeError::Kind::NoRight);
    }
    runToEnd(direct.changeAbandoned());
    QCOMPARE(direct.timeSyncWasOn(), false);
    // The state of a journey put back after a restart.
    direct.setTimeSyncWasOn(withTimedated);
    runToEnd(direct.finishRestore());
    if (mock) {
        QCOMPARE(mock->sequence(), sequence);
        QCOMPARE(mock->ntp(), true);
    }
}

// The choice on the facts as this process reads them from a bus: the capability as it is (rows
// with it) or taken away (rows without), timedated's two answers from a private bus.
void TimedatedTest::backendChoiceFacts_data() {
    QTest::addColumn<bool>("cap");
    QTest::addColumn<QString>("bus");  // "none", "empty", "activatable", "timedated"
    QTest::addColumn<ClockSetter>("setter");
    QTest::addColumn<bool>("suspends");
    QTest::newRow("CAP_SYS_TIME, timedated running")
        << true << "timedated" << ClockSetter::Kernel << true;
    QTest::newRow("CAP_SYS_TIME, no timedated") << true << "empty" << ClockSetter::Kernel << false;
    QTest::newRow("CAP_SYS_TIME, no system bus") << true << "none" << ClockSetter::Kernel << false;
    QTest::newRow("unprivileged, timedated running")
        << false << "timedated" << ClockSetter::Timedated << true;
    QTest::newRow("unprivileged, timedated activatable")
        << false << "activatable" << ClockSetter::Timedated << true;
    QTest::newRow("unprivileged, no timedated") << false << "empty" << ClockSetter::Nobody << false;
    QTest::newRow("unprivileged, no system bus") << false << "none" << ClockSetter::Nobody << false;
}

namespace {
// The stand-in timedated on `privateBus` for the bus kind "timedated"; none for the others.
std::unique_ptr<MockTimedated> standInFor(const PrivateBus& privateBus, const QString& bus) {
    if (bus != QLatin1String("timedated")) return nullptr;
    return std::make_unique<MockTimedated>(privateBus, QJsonObject{});
}

}  // namespace

void TimedatedTest::backendChoiceFacts() {
    QFETCH(bool, cap);
    QFETCH(QString, bus);
    QFETCH(ClockSetter, setter);
    QFETCH(bool, suspends);
    if (cap && !hasEffectiveCapSysTime()) QSKIP("this process lacks CAP_SYS_TIME");
    PrivateBus privateBus(bus == QLatin1String("activatable"));
    QVERIFY(privateBus.started());
    const std::unique_ptr<MockTimedated> mock = standInFor(privateBus, bus);
    QVERIFY2(!mock || mock->started(), qPrintable(mock ? mock->failure() : QString()));
    const QString noBus = QStringLiteral("jikuvane-no-system-bus");
    const QDBusConnection connection =
        bus == QLatin1String("none")
            ? QDBusConnection::connectToBus(
                  QStringLiteral("unix:path=/nonexistent/system_bus_socket"), noBus)
            : privateBus.connect();
    {
        Timedated timedated(connection, {2'000, 5'000, 2'000});
        ClockFacts facts = clockFacts(timedated);
        if (!cap) facts.hasCapSysTime = [] { return false; };
        QCOMPARE(chooseSetter(facts), setter);
        QCOMPARE(suspendsTimeSync(setter, facts), suspends);
    }
    if (bus == QLatin1String("none")) QDBusConnection::disconnectFromBus(noBus);
}

void TimedatedTest::backendChoice_data() {
    QTest::addColumn<bool>("dropCapability");
    QTest::addColumn<QString>("bus");  // "none", "empty", "activatable", "timedated"
    QTest::addColumn<QString>("chosen");
    // The facts in-process (backendChoiceFacts); one whole process here, for the capability as
    // setpriv drops it and the refusal of a change.
    QTest::newRow("unprivileged, no timedated") << true << "empty"
                                                << "unavailable";
}

void TimedatedTest::backendChoice() {
    QFETCH(bool, dropCapability);
    QFETCH(QString, bus);
    QFETCH(QString, chosen);
    if (!dropCapability && !hasEffectiveCapSysTime()) QSKIP("this process lacks CAP_SYS_TIME");
    PrivateBus privateBus(bus == QLatin1String("activatable"));
    QVERIFY(privateBus.started());
    const std::unique_ptr<MockTimedated> mock = standInFor(privateBus, bus);
    QVERIFY2(!mock || mock->started(), qPrintable(mock ? mock->failure() : QString()));
    QProcessEnvironment env = privateBus.environment();
    if (bus == QLatin1String("none"))
        env.insert("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/system_bus_socket");

    QProcess probe;
    probe.setProcessEnvironment(env);
    QStringList args;
    if (dropCapability)
        args << "--inh-caps=-sys_time"
             << "--bounding-set=-sys_time"
             << "--";
    args << JIKUVANE_BACKEND_PROBE;
    probe.start(JIKUVANE_SETPRIV, args);
    QVERIFY(probe.waitForFinished(20'000));
    const QString out = QString::fromUtf8(probe.readAllStandardOutput());
    QCOMPARE(probe.exitCode(), 0);
    const QStringList lines = out.split(u'\n');
    QCOMPARE(lines.value(0), QStringLiteral("cap=%1").arg(dropCapability ? "no" : "yes"));
    QCOMPARE(lines.value(1), chosen);
    if (chosen == QLatin1String("unavailable")) {
        // What is missing and how to get the right; the change is refused before anything.
        QCOMPARE(lines.value(2), QStringLiteral("refused kind=Unavailable"));
        QVERIFY2(out.contains(QStringLiteral("sudo setcap cap_sys_time+ep")), qPrintable(out));
        QVERIFY(out.contains(QStringLiteral("デスクトップのログインセッション")));
    }
}

QTEST_GUILESS_MAIN(TimedatedTest)
#include "test_timedated.moc"

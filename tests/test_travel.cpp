// The travel controller driven through plain controls on a simulated clock.

#include "fakecontrols.h"
#include "platform/runtime.h"
#include "testsupport.h"
#include "travel/controller.h"

#include <QThread>
#include <QtTest>

using namespace jikuvane;
using namespace jikuvane::test;

namespace {
constexpr std::int64_t kMinute = 60 * kSecond;
constexpr std::int64_t kDay = 24 * 60 * kMinute;

// The real time in a manual simulated journey: where the clock was at the start plus all the
// time run since.
struct Journey {
    explicit Journey(RealUsec start) : sim(start), real(start) {}
    void run(std::int64_t usec) {
        sim->advance(usec);
        real += usec;
    }
    SimulatedClockScope sim;
    RealUsec real;
    FakeControls controls;
    TravelController travel{controls};
};
}  // namespace

class TravelTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { useJapan(); }
    void journey_data();
    void journey();
    void ticksShowThePreviousEstimate();
    void estimateIgnoresOutsideSteps();
    void suspendCounts();
    void restoreErrorOnRunningClock();
    void badInputTouchesNothing_data();
    void badInputTouchesNothing();
    void refusedChange_data();
    void refusedChange();
    void refusedRestoreCanBeRetried();
    void journeyIsRecordedWhileAway();
    void unrecordableJourneyIsRefused();
    void resumedJourneyRestoresExactly();
};

namespace {
// A record store in memory; it notes how many clock sets had happened when it was written.
struct MemoryJourneys : JourneyStore {
    std::optional<JourneyRecord> record;
    size_t setsAtSave = 99;
    const SimulatedClock* sim = nullptr;
    bool failSave = false;
    void save(const JourneyRecord& r) override {
        if (failSave)
            throw RuntimeError(RuntimeError::Kind::Store, QStringLiteral("記録を保存できませんでした"));
        record = r;
        setsAtSave = sim->sets().size();
    }
    void remove() override { record.reset(); }
    std::optional<JourneyRecord> load() const override { return record; }
};
}  // namespace

void TravelTest::journey_data() {
    QTest::addColumn<QStringList>("texts");  // year, month, day, hour, minute as typed
    QTest::addColumn<QList<int>>("moment");  // y, mo, d, h, mi it names
    QTest::newRow("ordinary") << QStringList{"2001", "10", "13", "9", "5"}
                              << QList<int>{2001, 10, 13, 9, 5};
    QTest::newRow("start-up texts with zeros") << QStringList{"2024", "07", "05", "09", "5"}
                                               << QList<int>{2024, 7, 5, 9, 5};
    QTest::newRow("full-width") << QStringList{"２００１", "７", "１", "０９", "０"}
                                << QList<int>{2001, 7, 1, 9, 0};
    QTest::newRow("leap day before midnight") << QStringList{"2000", "2", "29", "23", "59"}
                                              << QList<int>{2000, 2, 29, 23, 59};
    QTest::newRow("month end") << QStringList{"2001", "4", "30", "23", "59"}
                               << QList<int>{2001, 4, 30, 23, 59};
    QTest::newRow("year end") << QStringList{"1999", "12", "31", "23", "59"}
                              << QList<int>{1999, 12, 31, 23, 59};
    QTest::newRow("1990 midnight") << QStringList{"1990", "1", "1", "0", "0"}
                                   << QList<int>{1990, 1, 1, 0, 0};
}

void TravelTest::journey() {
    QFETCH(QStringList, texts);
    QFETCH(QList<int>, moment);
    Journey j(localMoment(2026, 12, 20, 10, 42, 17, 345'678));
    j.controls.pick(texts[0], texts[1], texts[2], texts[3], texts[4]);
    j.travel.TravelTick();

    // Change: the clock stands at the picked moment with second zero.
    j.travel.TravelPress();
    const RealUsec picked = localMoment(moment[0], moment[1], moment[2], moment[3], moment[4]);
    QCOMPARE(j.travel.TravelStage, 0);
    QCOMPARE(j.sim->realtime(), picked);
    QCOMPARE(j.travel.ClockAtChange, DateTime::at(picked));
    QCOMPARE(j.travel.RealAtChange, DateTime::at(j.real));
    QVERIFY(j.controls.awayLook());
    QVERIFY(j.controls.refusals.isEmpty());
    QCOMPARE(j.sim->prepared(), 1);

    // Away for two minutes and a day: the clock runs across midnight and the month end, and
    // the estimate keeps pace with the real time.
    for (std::int64_t step : {90 * kSecond, 30 * kSecond, kDay}) {
        j.run(step);
        j.travel.TravelTick();
        QCOMPARE(j.travel.RealNow, DateTime::at(j.real));
    }
    QCOMPARE(j.travel.ClockAtTick.usec(), picked + 2 * kMinute + kDay);
    QCOMPARE(*j.travel.TickDelta, -(2.0 / 1440 + 1.0));
    QCOMPARE(j.controls.clockCaption, DateTimeText(DateTime::at(picked + 2 * kMinute + kDay)));

    // Restore to the real time of the very moment of the press, not of the last tick.
    j.run(250'000);
    j.travel.TravelPress();
    QCOMPARE(j.travel.TravelStage, -1);
    QCOMPARE(j.sim->realtime(), j.real);
    QVERIFY(j.controls.homeLook());
    QCOMPARE(j.sim->finished(), 1);
    QCOMPARE(j.controls.texts[0], texts[0]);  // the pickers keep the moment of the change

    // A third press travels to the same moment again.
    j.run(5 * kSecond);
    j.travel.TravelPress();
    QCOMPARE(j.sim->realtime(), picked);
    QVERIFY(j.controls.awayLook());
    // Each change and each restore sets the clock once: date and time together.
    QCOMPARE(j.sim->sets().size(), size_t(3));
}

void TravelTest::ticksShowThePreviousEstimate() {
    Journey j(localMoment(2026, 12, 20, 10, 42, 17, 900'000));
    QCOMPARE(j.controls.estimateCaption, QStringLiteral("現在の時刻"));
    j.travel.TravelTick();
    QCOMPARE(j.controls.estimateCaption, QString());  // nothing estimated before the first tick
    QCOMPARE(j.controls.clockCaption, QStringLiteral("2026/12/20 10:42:17"));
    QCOMPARE(j.travel.RealNow, DateTime::at(j.real));

    j.run(200'000);  // a second boundary between two ticks
    j.travel.TravelTick();
    QCOMPARE(j.controls.estimateCaption, QStringLiteral("2026/12/20 10:42:17"));
    QCOMPARE(j.controls.clockCaption, QStringLiteral("2026/12/20 10:42:18"));
    j.travel.TravelTick();
    QCOMPARE(j.controls.estimateCaption, QStringLiteral("2026/12/20 10:42:18"));

    // A thousand ticks within one second write the caption no more.
    const int sets = j.controls.estimateSets;
    for (int i = 0; i < 1000; ++i) {
        j.run(500);
        j.travel.TravelTick();
    }
    QCOMPARE(j.controls.estimateSets, sets);
    QCOMPARE(j.controls.estimateCaption, QStringLiteral("2026/12/20 10:42:18"));
}

void TravelTest::estimateIgnoresOutsideSteps() {
    Journey j(localMoment(2026, 12, 20, 10, 0, 0));
    j.controls.pick("2001", "10", "13", "9", "5");
    j.travel.TravelTick();
    j.travel.TravelPress();
    j.run(10 * kSecond);
    // Somebody (an NTP daemon) steps the clock back to the real date while it is away.
    j.sim->outsideStep(j.real - j.sim->realtime());
    j.run(10 * kSecond);
    j.travel.TravelTick();
    QCOMPARE(j.travel.RealNow, DateTime::at(j.real));
    j.travel.TravelPress();
    QCOMPARE(j.sim->realtime(), j.real);
}

void TravelTest::suspendCounts() {
    Journey j(localMoment(2026, 12, 20, 10, 0, 0));
    j.controls.pick("2001", "10", "13", "9", "5");
    j.travel.TravelPress();
    j.sim->suspend(3 * 3600 * kSecond);  // the machine sleeps three hours
    j.real += 3 * 3600 * kSecond;
    j.travel.TravelPress();
    QCOMPARE(j.sim->realtime(), j.real);
}

void TravelTest::restoreErrorOnRunningClock() {
    // The clock runs with the machine's time; the truth is the start plus the time run since.
    const RealUsec start = localMoment(2026, 12, 20, 10, 0, 0, 123'456);
    SimulatedClockScope sim(start, SimulatedClock::Flow::Real);
    const ElapsedUsec begin = sim->elapsed();
    FakeControls controls;
    TravelController travel(controls);
    controls.pick("2001", "10", "13", "9", "5");
    travel.TravelTick();
    travel.TravelPress();
    QCOMPARE(travel.TravelStage, 0);
    for (int i = 0; i < 30; ++i) {
        QThread::msleep(7);
        travel.TravelTick();
    }
    travel.TravelPress();
    const std::int64_t error = sim->realtime() - (start + (sim->elapsed() - begin));
    QVERIFY2(std::abs(error) < 1000, qPrintable(QString::number(error)));
}

void TravelTest::badInputTouchesNothing_data() {
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QByteArray>("zone");
    const QByteArray tokyo = "Asia/Tokyo";
    QTest::newRow("empty year") << QStringList{"", "10", "13", "9", "5"} << tokyo;
    QTest::newRow("empty minute") << QStringList{"2001", "10", "13", "9", ""} << tokyo;
    QTest::newRow("letters") << QStringList{"2001", "Oct", "13", "9", "5"} << tokyo;
    QTest::newRow("exponent") << QStringList{"1e3", "10", "13", "9", "5"} << tokyo;
    QTest::newRow("negative") << QStringList{"2001", "10", "13", "-1", "5"} << tokyo;
    QTest::newRow("hour 24") << QStringList{"2001", "10", "13", "24", "5"} << tokyo;
    QTest::newRow("minute 60") << QStringList{"2001", "10", "13", "9", "60"} << tokyo;
    QTest::newRow("no 2001/02/29") << QStringList{"2001", "2", "29", "9", "5"} << tokyo;
    QTest::newRow("no 2000/02/30") << QStringList{"2000", "2", "30", "9", "5"} << tokyo;
    QTest::newRow("month 13") << QStringList{"2001", "13", "1", "9", "5"} << tokyo;
    QTest::newRow("year 0") << QStringList{"0", "1", "1", "9", "5"} << tokyo;
    QTest::newRow("10000 characters")
        << QStringList{"2001", "10", QString(10000, u'7'), "9", "5"} << tokyo;
    QTest::newRow("DST gap") << QStringList{"2021", "3", "28", "2", "30"}
                             << QByteArray("Europe/Berlin");
}

void TravelTest::badInputTouchesNothing() {
    QFETCH(QStringList, texts);
    QFETCH(QByteArray, zone);
    TimeZone tz(zone);
    Journey j(localMoment(2026, 12, 20, 10, 0, 0));
    j.controls.pick(texts[0], texts[1], texts[2], texts[3], texts[4]);
    j.travel.TravelPress();
    QCOMPARE(j.controls.refusals.size(), 1);
    QVERIFY2(j.controls.refusals[0].size() < 300, qPrintable(j.controls.refusals[0]));
    QVERIFY(j.sim->sets().empty());
    QCOMPARE(j.sim->prepared(), 0);
    QCOMPARE(j.travel.TravelStage, -1);
    QVERIFY(j.controls.homeLook());
    // The user can go on: with the text mended the next press travels.
    j.controls.pick("2001", "10", "13", "9", "5");
    j.travel.TravelPress();
    QCOMPARE(j.travel.TravelStage, 0);
    QCOMPARE(j.sim->realtime(), localMoment(2001, 10, 13, 9, 5));
}

void TravelTest::refusedChange_data() {
    QTest::addColumn<int>("kind");
    QTest::newRow("no right") << int(RuntimeError::Kind::NoRight);
    QTest::newRow("clock refused") << int(RuntimeError::Kind::ClockRefused);
    QTest::newRow("time sync in the way") << int(RuntimeError::Kind::TimeSync);
}

void TravelTest::refusedChange() {
    QFETCH(int, kind);
    Journey j(localMoment(2026, 12, 20, 10, 0, 0));
    j.controls.pick("2001", "10", "13", "9", "5");
    j.sim->refuseSets(1, RuntimeError(RuntimeError::Kind(kind), QStringLiteral("権限がありません")));
    j.run(kSecond);
    j.travel.TravelPress();
    QCOMPARE(j.travel.TravelStage, -1);
    QCOMPARE(j.controls.refusals.size(), 1);
    QVERIFY(j.controls.refusals[0].contains(u"権限がありません"));
    QVERIFY(j.sim->sets().empty());
    QCOMPARE(j.sim->realtime(), j.real);
    QCOMPARE(j.sim->abandoned(), 1);  // whatever was prepared (time sync) is undone
    QVERIFY(j.controls.homeLook());
    // The user can go on: the next press travels.
    j.travel.TravelPress();
    QCOMPARE(j.travel.TravelStage, 0);
    QCOMPARE(j.sim->realtime(), localMoment(2001, 10, 13, 9, 5));
}

void TravelTest::refusedRestoreCanBeRetried() {
    Journey j(localMoment(2026, 12, 20, 10, 0, 0));
    j.controls.pick("2001", "10", "13", "9", "5");
    j.travel.TravelPress();
    j.run(kMinute);
    j.sim->refuseSets(1, RuntimeError(RuntimeError::Kind::NoRight, QStringLiteral("認証がキャンセルされました")));
    j.travel.TravelPress();
    QCOMPARE(j.travel.TravelStage, 0);
    QVERIFY(j.controls.awayLook());
    QCOMPARE(j.controls.refusals.size(), 1);
    QVERIFY(j.controls.refusals[0].contains(u"認証がキャンセルされました"));
    QCOMPARE(j.sim->finished(), 0);
    QCOMPARE(j.sim->realtime(), localMoment(2001, 10, 13, 9, 6));

    j.run(kMinute);
    j.travel.TravelTick();
    j.travel.TravelPress();
    QCOMPARE(j.travel.TravelStage, -1);
    QCOMPARE(j.sim->realtime(), j.real);
    QVERIFY(j.controls.homeLook());
    QCOMPARE(j.sim->finished(), 1);
}

void TravelTest::journeyIsRecordedWhileAway() {
    Journey j(localMoment(2026, 12, 20, 10, 0, 0, 250));
    MemoryJourneys journeys;
    journeys.sim = &*j.sim;
    j.travel.setJourneyStore(&journeys);
    j.controls.pick("2001", "10", "13", "9", "5");
    j.travel.TravelPress();
    QVERIFY(journeys.record);
    QCOMPARE(journeys.setsAtSave, size_t(0));  // written before the clock was touched
    QCOMPARE(journeys.record->realAtChange, localMoment(2026, 12, 20, 10, 0, 0, 250));
    QCOMPARE(journeys.record->elapsedAtChange, j.travel.ElapsedAtChange);
    QCOMPARE(journeys.record->bootId, currentBootId());
    j.run(kSecond);
    j.travel.TravelPress();
    QVERIFY(!journeys.record);

    // A refused change leaves no record either.
    j.sim->refuseSets(1, RuntimeError(RuntimeError::Kind::ClockRefused, QStringLiteral("拒否")));
    j.travel.TravelPress();
    QCOMPARE(j.travel.TravelStage, -1);
    QVERIFY(!journeys.record);
}

void TravelTest::unrecordableJourneyIsRefused() {
    Journey j(localMoment(2026, 12, 20, 10, 0, 0));
    MemoryJourneys journeys;
    journeys.sim = &*j.sim;
    journeys.failSave = true;
    j.travel.setJourneyStore(&journeys);
    j.controls.pick("2001", "10", "13", "9", "5");
    j.travel.TravelPress();
    QCOMPARE(j.travel.TravelStage, -1);
    QVERIFY(j.sim->sets().empty());
    QCOMPARE(j.sim->abandoned(), 1);
    QVERIFY(j.controls.homeLook());
    QCOMPARE(j.controls.refusals.size(), 1);
    QVERIFY(j.controls.refusals[0].contains(u"記録を保存できませんでした"));
}

void TravelTest::resumedJourneyRestoresExactly() {
    Journey j(localMoment(2026, 12, 20, 10, 0, 0));
    MemoryJourneys journeys;
    journeys.sim = &*j.sim;
    {
        FakeControls first;
        TravelController dying(first);
        dying.setJourneyStore(&journeys);
        first.pick("2001", "10", "13", "9", "5");
        dying.TravelPress();
    }  // the run ends without a restore
    j.run(42 * kSecond + 17);
    j.travel.setJourneyStore(&journeys);
    j.travel.resumeJourney(*journeys.record);
    QCOMPARE(j.travel.TravelStage, 0);
    QVERIFY(j.controls.awayLook());
    j.travel.TravelTick();
    QCOMPARE(j.travel.RealNow, DateTime::at(j.real));
    j.run(kSecond);
    j.travel.TravelPress();
    QCOMPARE(j.sim->realtime(), j.real);
    QVERIFY(!journeys.record);
}

QTEST_GUILESS_MAIN(TravelTest)
#include "test_travel.moc"

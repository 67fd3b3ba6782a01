// The travel controller driven through plain controls on a simulated clock.

#include "fakecontrols.h"
#include "isolation.h"
#include "platform/runtime.h"
#include "settings/position.h"
#include "testsupport.h"
#include "travel/controller.h"
#include "travel/journey.h"
#include "travel/moment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSettings>
#include <QThread>
#include <QtTest>
#include <limits>

using namespace jikuvane;
using namespace jikuvane::test;

namespace {
constexpr std::int64_t kMinute = 60 * kSecond;
constexpr std::int64_t kDay = 24 * 60 * kMinute;

QSettings settingsStore() {
    return QSettings(QSettings::IniFormat, QSettings::UserScope, kApplication, kApplication);
}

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
    void init() { QVERIFY(clearIsolatedSettings()); }
    void journey_data();
    void journey();
    void ticksShowThePreviousEstimate();
    void estimateIgnoresOutsideSteps();
    void anchorSurvivesAPauseBetweenItsReads_data();
    void anchorSurvivesAPauseBetweenItsReads();
    void restoreErrorOnRunningClock();
    void badInputTouchesNothing_data();
    void badInputTouchesNothing();
    void momentRefusals_data();
    void momentRefusals();
    void refusedChange();
    void refusedRestoreCanBeRetried();
    void pressUnderWay_data();
    void pressUnderWay();
    void journeyIsRecordedStepByStep();
    void refusedChangeLeavesNoRecord_data();
    void refusedChangeLeavesNoRecord();
    void unreadableSettingsFileKeepsNoRecord();
    void noStoreNoJourney();
    void recordKeepsTheRestOfTheFile_data();
    void recordKeepsTheRestOfTheFile();
    void lastRecordStepFailingKeepsTheJourney();
    void resumedJourneyRestoresExactly();
    void recordIsChecked_data();
    void recordIsChecked();
    void unfinishedChangeAtStart_data();
    void unfinishedChangeAtStart();
    void leavingTheClockAway_data();
    void leavingTheClockAway();
};

namespace {
// A record store in memory. It notes what the clock had done when each record was written, and
// can fail a save: before writing, or after writing (as a settings file that cannot be read
// does).
struct MemoryJourneys : JourneyStore {
    struct Save {
        JourneyRecord record;
        int prepared;  // prepareChange calls so far
        size_t sets;   // clock sets so far
    };
    explicit MemoryJourneys(const SimulatedClock& clock) : sim(clock) {}
    const SimulatedClock& sim;
    std::optional<JourneyRecord> record;
    QList<Save> saves;
    int failingSave = 0;  // the save (counted from 1) that fails; 0: none
    bool writeBeforeFailing = false;
    void save(const JourneyRecord& r) override {
        const bool fail = int(saves.size()) + 1 == failingSave;
        saves.append({r, sim.prepared(), sim.sets().size()});
        if (fail && !writeBeforeFailing)
            throw RuntimeError(RuntimeError::Kind::Store,
                               QStringLiteral("記録を保存できませんでした"));
        record = r;
        if (fail)
            throw RuntimeError(RuntimeError::Kind::Store,
                               QStringLiteral("記録を保存できませんでした"));
    }
    void remove() override { record.reset(); }
    std::optional<JourneyRecord> load() const override { return record; }
};
}  // namespace

// A start of the same boot: the record in `journeys`, read and acted on as a start does. Gives
// what the user is told.
static QString takeUp(TravelController& travel, JourneyStore& journeys) {
    JourneyService service(travel, &journeys);
    return runToEnd(service.recover(readJourneyRecord(&journeys))).message.text;
}

void TravelTest::journey_data() {
    QTest::addColumn<QStringList>("texts");  // year, month, day, hour, minute as typed
    QTest::addColumn<QList<int>>("moment");  // y, mo, d, h, mi it names
    QTest::newRow("ordinary") << kPickedTexts << QList<int>{2001, 10, 13, 9, 5};
    QTest::newRow("start-up texts with zeros")
        << QStringList{"2024", "07", "05", "09", "5"} << QList<int>{2024, 7, 5, 9, 5};
    QTest::newRow("full-width") << QStringList{"２００１", "７", "１", "０９", "０"}
                                << QList<int>{2001, 7, 1, 9, 0};
    QTest::newRow("blanks around")
        << QStringList{" 2001", "10 ", "\u300013", " 9 ", "\u30005\u3000"}
        << QList<int>{2001, 10, 13, 9, 5};
    QTest::newRow("leap day before midnight")
        << QStringList{"2000", "2", "29", "23", "59"} << QList<int>{2000, 2, 29, 23, 59};
    QTest::newRow("month end") << QStringList{"2001", "4", "30", "23", "59"}
                               << QList<int>{2001, 4, 30, 23, 59};
    QTest::newRow("year end") << QStringList{"1999", "12", "31", "23", "59"}
                              << QList<int>{1999, 12, 31, 23, 59};
    QTest::newRow("1990 midnight")
        << QStringList{"1990", "1", "1", "0", "0"} << QList<int>{1990, 1, 1, 0, 0};
}

void TravelTest::journey() {
    QFETCH(QStringList, texts);
    QFETCH(QList<int>, moment);
    Journey j(localMoment(2026, 12, 20, 10, 42, 17, 345'678));
    j.controls.pick(texts[0], texts[1], texts[2], texts[3], texts[4]);
    j.travel.TravelTick();

    // Change: the clock stands at the picked moment with second zero.
    runToEnd(j.travel.TravelPress());
    const RealUsec picked = localMoment(moment[0], moment[1], moment[2], moment[3], moment[4]);
    QCOMPARE(j.travel.travelStage(), 0);
    QCOMPARE(j.sim->realtime(), picked);
    QCOMPARE(j.travel.clockAtChange(), DateTime::at(picked));
    QCOMPARE(j.travel.realAtChange(), DateTime::at(j.real));
    QVERIFY(j.controls.awayLook());
    QVERIFY(j.controls.refusals.isEmpty());
    QCOMPARE(j.sim->prepared(), 1);

    // Away for two minutes and a day: the clock runs across midnight and the month end, and
    // the estimate keeps pace with the real time.
    for (std::int64_t step : {90 * kSecond, 30 * kSecond, kDay}) {
        j.run(step);
        j.travel.TravelTick();
        QCOMPARE(j.travel.realNow(), DateTime::at(j.real));
    }
    QCOMPARE(j.travel.clockAtTick().usec(), picked + 2 * kMinute + kDay);
    QCOMPARE(*j.travel.tickDelta(), -(2.0 / 1440 + 1.0));
    QCOMPARE(j.controls.clockCaption, DateTimeText(DateTime::at(picked + 2 * kMinute + kDay)));

    // Restore to the real time of the very moment of the press, not of the last tick.
    j.run(250'000);
    runToEnd(j.travel.TravelPress());
    QCOMPARE(j.travel.travelStage(), -1);
    QCOMPARE(j.sim->realtime(), j.real);
    QVERIFY(j.controls.homeLook());
    QCOMPARE(j.sim->finished(), 1);
    QCOMPARE(j.controls.texts[0], texts[0]);  // the pickers keep the moment of the change

    // A third press travels to the same moment again.
    j.run(5 * kSecond);
    runToEnd(j.travel.TravelPress());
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
    QCOMPARE(j.travel.realNow(), DateTime::at(j.real));

    j.run(200'000);  // a second boundary between two ticks
    j.travel.TravelTick();
    QCOMPARE(j.controls.estimateCaption, QStringLiteral("2026/12/20 10:42:17"));
    QCOMPARE(j.controls.clockCaption, QStringLiteral("2026/12/20 10:42:18"));
    j.travel.TravelTick();
    QCOMPARE(j.controls.estimateCaption, QStringLiteral("2026/12/20 10:42:18"));

    // A thousand ticks within the same second leave the caption at that second.
    for (int i = 0; i < 1000; ++i) {
        j.run(500);
        j.travel.TravelTick();
    }
    QCOMPARE(j.controls.estimateCaption, QStringLiteral("2026/12/20 10:42:18"));
}

void TravelTest::estimateIgnoresOutsideSteps() {
    Journey j(localMoment(2026, 12, 20, 10, 0, 0));
    j.controls.pick(kPickedTexts);
    j.travel.TravelTick();
    runToEnd(j.travel.TravelPress());
    j.run(10 * kSecond);
    // Somebody (an NTP daemon) steps the clock back to the real date while it is away.
    j.sim->outsideStep(j.real - j.sim->realtime());
    j.run(10 * kSecond);
    j.travel.TravelTick();
    QCOMPARE(j.travel.realNow(), DateTime::at(j.real));
    runToEnd(j.travel.TravelPress());
    QCOMPARE(j.sim->realtime(), j.real);
}

namespace {
// A manual clock on a busy machine: the process loses the processor for `pause` just before
// each of its next `count` reads of the real time, so time runs on between that read and the
// read of the elapsed clock before it.
class PausingClock : public SimulatedClock {
  public:
    using SimulatedClock::SimulatedClock;
    void pauseBeforeRealReads(int count, std::int64_t pause) {
        count_ = count;
        pause_ = pause;
    }
    RealUsec realtime() const override {
        if (count_ > 0) {
            --count_;
            const_cast<PausingClock*>(this)->advance(pause_);
        }
        return SimulatedClock::realtime();
    }

  private:
    mutable int count_ = 0;
    std::int64_t pause_ = 0;
};
}  // namespace

void TravelTest::anchorSurvivesAPauseBetweenItsReads_data() {
    QTest::addColumn<int>("pauses");
    QTest::newRow("one pause of 3 ms") << 1;
    QTest::newRow("two pauses of 3 ms in a row") << 2;
}

void TravelTest::anchorSurvivesAPauseBetweenItsReads() {
    QFETCH(int, pauses);
    auto owned = std::make_unique<PausingClock>(localMoment(2026, 12, 20, 10, 0, 0));
    PausingClock& sim = *owned;
    ClockScope scope(std::move(owned));
    FakeControls controls;
    TravelController travel(controls);
    controls.pick(kPickedTexts);
    travel.TravelTick();
    // The real time less the elapsed clock: what any pair read at one moment gives.
    const std::int64_t offset = sim.realtime() - sim.elapsed();
    sim.pauseBeforeRealReads(pauses, 3'000);
    runToEnd(travel.TravelPress());
    QCOMPARE(travel.travelStage(), 0);
    QCOMPARE(travel.realAtChange().usec() - travel.elapsedAtChange(), offset);
    // So the estimate, and the restore, keep the real time.
    sim.advance(kSecond);
    travel.TravelTick();
    QCOMPARE(travel.realNow().usec() - sim.elapsed(), offset);
    runToEnd(travel.TravelPress());
    QCOMPARE(travel.travelStage(), -1);
    QCOMPARE(sim.realtime() - sim.elapsed(), offset);
}

void TravelTest::restoreErrorOnRunningClock() {
    // The clock runs with the machine's time; the truth is the start plus the time run since.
    const RealUsec start = localMoment(2026, 12, 20, 10, 0, 0, 123'456);
    SimulatedClockScope sim(start, SimulatedClock::Flow::Real);
    const ElapsedUsec begin = sim->elapsed();
    FakeControls controls;
    TravelController travel(controls);
    controls.pick(kPickedTexts);
    travel.TravelTick();
    runToEnd(travel.TravelPress());
    QCOMPARE(travel.travelStage(), 0);
    for (int i = 0; i < 30; ++i) {
        QThread::msleep(7);
        travel.TravelTick();
    }
    runToEnd(travel.TravelPress());
    const std::int64_t error = sim->realtime() - (start + (sim->elapsed() - begin));
    QVERIFY2(std::abs(error) < 1000, qPrintable(QString::number(error)));
}

void TravelTest::badInputTouchesNothing_data() {
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QString>("says");  // a part of the refusal
    const QByteArray tokyo = "Asia/Tokyo";
    const QString notANumber = QStringLiteral("は数字ではありません");
    const QString outOfRange = QStringLiteral("は範囲外です");
    QTest::newRow("empty year") << QStringList{"", "10", "13", "9", "5"} << tokyo
                                << QStringLiteral("年が入力されていません");
    QTest::newRow("blank minute") << QStringList{"2001", "10", "13", "9", " "} << tokyo
                                  << QStringLiteral("分が入力されていません");
    QTest::newRow("letters") << QStringList{"2001", "Oct", "13", "9", "5"} << tokyo << notANumber;
    QTest::newRow("exponent") << QStringList{"1e3", "10", "13", "9", "5"} << tokyo << notANumber;
    QTest::newRow("negative") << QStringList{"2001", "10", "13", "-1", "5"} << tokyo << notANumber;
    QTest::newRow("fraction") << QStringList{"2001", "10", "13", "9", "5.5"} << tokyo << notANumber;
    QTest::newRow("blank inside") << QStringList{"2001", "1 0", "13", "9", "5"} << tokyo
                                  << notANumber;
    // Each picker holds one number: no seconds, no second field slipped in through a picker.
    QTest::newRow("seconds through the minute")
        << QStringList{"2001", "10", "13", "9", " 30: 45 "} << tokyo
        << QStringLiteral("分の「 30: 45 」") + notANumber;
    QTest::newRow("time through the hour")
        << QStringList{"2001", "10", "13", "09:30", "5"} << tokyo << notANumber;
    QTest::newRow("date through the year")
        << QStringList{"2001/10", "10", "13", "9", "5"} << tokyo << notANumber;
    QTest::newRow("hour 24") << QStringList{"2001", "10", "13", "24", "5"} << tokyo << outOfRange;
    QTest::newRow("minute 60") << QStringList{"2001", "10", "13", "9", "60"} << tokyo << outOfRange;
    QTest::newRow("no 2001/02/29") << QStringList{"2001", "2", "29", "9", "5"} << tokyo
                                   << QStringLiteral("2001年2月に29日はありません");
    QTest::newRow("no 2000/02/30") << QStringList{"2000", "2", "30", "9", "5"} << tokyo
                                   << QStringLiteral("2000年2月に30日はありません");
    QTest::newRow("month 13") << QStringList{"2001", "13", "1", "9", "5"} << tokyo << outOfRange;
    QTest::newRow("year 0") << QStringList{"0", "1", "1", "9", "5"} << tokyo << outOfRange;
    QTest::newRow("10000 characters") << QStringList{"2001", "10", QString(10000, u'7'), "9", "5"}
                                      << tokyo << QStringLiteral("桁数が合いません");
    QTest::newRow("DST gap") << QStringList{"2021", "3", "28", "2", "30"}
                             << QByteArray("Europe/Berlin") << QStringLiteral("存在しない時刻");
}

void TravelTest::badInputTouchesNothing() {
    QFETCH(QStringList, texts);
    QFETCH(QByteArray, zone);
    QFETCH(QString, says);
    TimeZone tz(zone);
    Journey j(localMoment(2026, 12, 20, 10, 0, 0));
    MemoryJourneys journeys(*j.sim);
    j.travel.setJourneyStore(&journeys);
    j.sim->setTimeSync(true);
    j.controls.pick(texts[0], texts[1], texts[2], texts[3], texts[4]);
    runToEnd(j.travel.TravelPress());
    QCOMPARE(j.controls.refusals.size(), 1);
    QVERIFY2(j.controls.refusals[0].contains(says), qPrintable(j.controls.refusals[0]));
    QVERIFY2(j.controls.refusals[0].size() < 300, qPrintable(j.controls.refusals[0]));
    QVERIFY(j.sim->sets().empty());
    QCOMPARE(j.sim->prepared(), 0);
    QVERIFY(journeys.saves.isEmpty());
    QCOMPARE(j.travel.travelStage(), -1);
    QVERIFY(j.controls.homeLook());
    // The user can go on: with the text mended the next press travels.
    j.controls.pick(kPickedTexts);
    runToEnd(j.travel.TravelPress());
    QCOMPARE(j.travel.travelStage(), 0);
    QCOMPARE(j.sim->realtime(), pickedMoment());
}

void TravelTest::momentRefusals_data() {
    QTest::addColumn<QStringList>("texts");  // year, month, day, hour, minute, maybe a second
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QString>("refusal");  // the whole message
    const auto row = [&](const char* name, const QStringList& texts, const char* refusal,
                         const QByteArray& zone = "Asia/Tokyo") {
        QTest::newRow(name) << texts << zone << QString::fromUtf8(refusal);
    };
    row("month 13", {"2001", "13", "1", "9", "5"},
        "月の「13」は範囲外です。1から12までの月を指定してください。");
    row("month 0", {"2001", "000", "1", "9", "5"},
        "月の「0」は範囲外です。1から12までの月を指定してください。");
    row("April 31", {"2001", "4", "31", "9", "5"},
        "2001年4月に31日はありません。1日から30日までを指定してください。");
    row("day 0", {"2001", "2", "0", "9", "5"},
        "2001年2月に0日はありません。1日から28日までを指定してください。");
    row("no 2001/02/29", {"2001", "2", "29", "9", "5"},
        "2001年2月に29日はありません。1日から28日までを指定してください。");
    row("no 2100/02/29", {"2100", "2", "29", "9", "5"},
        "年の「2100」は範囲外です。1970から2099までの年を指定してください。");
    row("no 2099/02/29", {"2099", "2", "29", "9", "5"},
        "2099年2月に29日はありません。1日から28日までを指定してください。");
    row("hour 24", {"2001", "10", "13", "24", "5"},
        "時の「24」は範囲外です。0から23までの時を指定してください。");
    row("minute 60", {"2001", "10", "13", "9", "60"},
        "分の「60」は範囲外です。0から59までの分を指定してください。");
    row("second 60", {"2001", "10", "13", "9", "5", "60"},
        "秒の「60」は範囲外です。0から59までの秒を指定してください。");
    row("year 1969", {"1969", "12", "31", "23", "59"},
        "年の「1969」は範囲外です。1970から2099までの年を指定してください。");
    row("year 0", {"0", "1", "1", "9", "5"},
        "年の「0」は範囲外です。1970から2099までの年を指定してください。");
    row("year of five digits", {"010000", "1", "1", "9", "5"},
        "年の「10000」は範囲外です。1970年から2099年までを指定してください。");
    row("year of thirty digits", {QString(30, u'9'), "1", "1", "9", "5"},
        "年の「999999999999999999999999…」は範囲外です。1970年から2099年までを指定してください。");
    row("month of three digits", {"2001", "100", "1", "9", "5"}, "月の「100」は桁数が合いません。");
    row("day of 10000 digits", {"2001", "10", QString(10000, u'7'), "9", "5"},
        "日の「777777777777777777777777…」は桁数が合いません。");
    row("hour of twenty digits", {"2001", "10", "13", QString(20, u'9'), "5"},
        "時の「99999999999999999999」は桁数が合いません。");
    row("minute of three digits", {"2001", "10", "13", "9", "０１２３"},
        "分の「123」は桁数が合いません。");
    row("second of three digits", {"2001", "10", "13", "9", "5", "100"},
        "秒の「100」は桁数が合いません。");
    row("negative hour", {"2001", "10", "13", "-1", "5"},
        "時の「-1」は数字ではありません。数字で入力してください。");
    row("negative second", {"2001", "10", "13", "9", "5", "-0"},
        "秒の「-0」は数字ではありません。数字で入力してください。");
    row("letters", {"2001", "Oct", "13", "9", "5"},
        "月の「Oct」は数字ではありません。数字で入力してください。");
    row("fraction", {"2001", "10", "13", "9", "5.5"},
        "分の「5.5」は数字ではありません。数字で入力してください。");
    row("hexadecimal", {"0x7d1", "10", "13", "9", "5"},
        "年の「0x7d1」は数字ではありません。数字で入力してください。");
    row("Arabic-Indic digit", {"2001", "10", "١٣", "9", "5"},
        "日の「١٣」は数字ではありません。数字で入力してください。");
    row("empty year", {"", "10", "13", "9", "5"}, "年が入力されていません。");
    row("blank day", {"2001", "10", "\u3000", "9", "5"}, "日が入力されていません。");
    row("blank second", {"2001", "10", "13", "9", "5", " "}, "秒が入力されていません。");
    row("seconds through the minute", {"2001", "10", "13", "9", " 30: 45 "},
        "分の「 30: 45 」は数字ではありません。数字で入力してください。");
    row("time through the hour", {"2001", "10", "13", "30: 45", "5"},
        "時の「30: 45」は数字ではありません。数字で入力してください。");
    row("date through the year", {"2001/10", "10", "13", "9", "5"},
        "年の「2001/10」は数字ではありません。数字で入力してください。");
    row("long text", {"2001", "10", "13", "9", QString(30, u'x')},
        "分の「xxxxxxxxxxxxxxxxxxxxxxxx…」は数字ではありません。数字で入力してください。");
    // Of several faults the first is named: every field is a number before any is checked
    // further, and the time is checked before the date.
    row("a number before a width", {"abc", "10", "13", "100", "5"},
        "年の「abc」は数字ではありません。数字で入力してください。");
    row("the hour before the minute", {"2001", "10", "13", "", "x"}, "時が入力されていません。");
    row("the second after the minute", {"2001", "10", "13", "9", "", "x"},
        "分が入力されていません。");
    row("the second before the year", {"x", "10", "13", "9", "5", "x"},
        "秒の「x」は数字ではありません。数字で入力してください。");
    row("the time before the date", {"2001", "13", "32", "24", "5"},
        "時の「24」は範囲外です。0から23までの時を指定してください。");
    row("the time's widths before its ranges", {"2001", "10", "13", "24", "100"},
        "分の「100」は桁数が合いません。");
    row("the time's ranges before the date's widths", {"2001", "100", "13", "9", "60"},
        "分の「60」は範囲外です。0から59までの分を指定してください。");
    row("the date's widths before its ranges", {"1969", "13", "100", "9", "5"},
        "日の「100」は桁数が合いません。");
    row("a long year before a long month", {"12001", "100", "1", "9", "5"},
        "年の「12001」は範囲外です。1970年から2099年までを指定してください。");
    row("the year before the month", {"1969", "13", "1", "9", "5"},
        "年の「1969」は範囲外です。1970から2099までの年を指定してください。");
    row("the month before the day", {"2001", "13", "32", "9", "5"},
        "月の「13」は範囲外です。1から12までの月を指定してください。");
    row("before the epoch", {"1970", "1", "1", "0", "0"},
        "1970/01/01 00:00 は時計が扱える範囲の外です。");
    row("DST gap", {"2021", "3", "28", "2", "30", "15"},
        "2021/03/28 02:30 はこの地域の時間帯には存在しない時刻です（夏時間の切り替えで"
        "飛ばされる時刻）。別の時刻を指定してください。",
        "Europe/Berlin");
}

// What the user is told of a moment that cannot be taken, word for word, and of several faults
// which one.
void TravelTest::momentRefusals() {
    QFETCH(QStringList, texts);
    QFETCH(QByteArray, zone);
    QFETCH(QString, refusal);
    TimeZone tz(zone);
    const Moment moment =
        Moment::fromFields({texts[0], texts[1], texts[2], texts[3], texts[4]}, texts.value(5));
    QVERIFY(!moment.valid());
    QCOMPARE(moment.refusal()->message(), refusal);
    QCOMPARE(moment.refusal()->kind(), RuntimeError::Kind::InvalidText);
}

void TravelTest::refusedChange() {
    // Whatever kind of refusal the backend gives, the controller takes the same path.
    Journey j(localMoment(2026, 12, 20, 10, 0, 0));
    j.controls.pick(kPickedTexts);
    j.sim->refuseSets(
        1, RuntimeError(RuntimeError::Kind::NoRight, QStringLiteral("権限がありません")));
    j.run(kSecond);
    runToEnd(j.travel.TravelPress());
    QCOMPARE(j.travel.travelStage(), -1);
    QCOMPARE(j.controls.refusals.size(), 1);
    QVERIFY(j.controls.refusals[0].contains(u"権限がありません"));
    QVERIFY(j.sim->sets().empty());
    QCOMPARE(j.sim->realtime(), j.real);
    QCOMPARE(j.sim->abandoned(), 1);  // whatever was prepared (time sync) is undone
    QVERIFY(j.controls.homeLook());
    // The user can go on: the next press travels.
    runToEnd(j.travel.TravelPress());
    QCOMPARE(j.travel.travelStage(), 0);
    QCOMPARE(j.sim->realtime(), pickedMoment());
}

void TravelTest::pressUnderWay_data() {
    QTest::addColumn<bool>("restore");  // the held set is the restore (else the change)
    QTest::addColumn<bool>("refused");  // the held set is refused when it is answered
    QTest::newRow("change") << false << false;
    QTest::newRow("refused change") << false << true;
    QTest::newRow("restore") << true << false;
    QTest::newRow("refused restore") << true << true;
}

void TravelTest::pressUnderWay() {
    // A set that waits (an authentication dialog): the journey is Changing or Restoring until it
    // is answered, and in between a press and a tick change nothing.
    QFETCH(bool, restore);
    QFETCH(bool, refused);
    Journey j(localMoment(2026, 12, 20, 10, 0, 0));
    j.controls.pick(kPickedTexts);
    QList<JourneyState> states;
    connect(&j.travel, &TravelController::stateChanged, this,
            [&](JourneyState state) { states << state; });
    if (restore) runToEnd(j.travel.TravelPress());
    const JourneyState during = restore ? JourneyState::Restoring : JourneyState::Changing;
    const JourneyState after = restore == refused ? JourneyState::Away : JourneyState::Home;
    states.clear();

    j.sim->holdSets(true);
    if (refused)
        j.sim->refuseSets(1, RuntimeError(RuntimeError::Kind::NoRight, QStringLiteral("拒否")));
    bool ended = false;
    start(j.travel.TravelPress(), [&](std::exception_ptr failure) {
        QVERIFY(!failure);
        ended = true;
    });
    QVERIFY(j.sim->setHeld());
    QVERIFY(!ended);
    QCOMPARE(j.travel.state(), during);
    QVERIFY(j.travel.busy());
    // A second press while the first waits is not taken: it ends at once and sets nothing.
    bool secondEnded = false;
    start(j.travel.TravelPress(), [&](std::exception_ptr) { secondEnded = true; });
    QVERIFY(secondEnded);
    // A tick inside the press shows nothing.
    j.controls.clockCaption = QStringLiteral("held");
    j.run(2 * kSecond);
    j.travel.TravelTick();
    QCOMPARE(j.controls.clockCaption, QStringLiteral("held"));

    j.sim->holdSets(false);
    j.sim->answerHeldSet();
    QTRY_VERIFY(ended);
    QCOMPARE(j.travel.state(), after);
    QCOMPARE(states, (QList<JourneyState>{during, after}));
    QCOMPARE(j.controls.refusals.size(), refused ? 1 : 0);
    QCOMPARE(j.sim->sets().size(), size_t(refused ? (restore ? 1 : 0) : (restore ? 2 : 1)));
    // The user can go on.
    j.travel.TravelTick();
    QVERIFY(j.controls.clockCaption != QStringLiteral("held"));
    runToEnd(j.travel.TravelPress());
    QCOMPARE(j.travel.state(),
             after == JourneyState::Home ? JourneyState::Away : JourneyState::Home);
}

void TravelTest::refusedRestoreCanBeRetried() {
    Journey j(localMoment(2026, 12, 20, 10, 0, 0));
    j.controls.pick(kPickedTexts);
    runToEnd(j.travel.TravelPress());
    j.run(kMinute);
    j.sim->refuseSets(
        1, RuntimeError(RuntimeError::Kind::NoRight, QStringLiteral("認証がキャンセルされました")));
    runToEnd(j.travel.TravelPress());
    QCOMPARE(j.travel.travelStage(), 0);
    QVERIFY(j.controls.awayLook());
    QCOMPARE(j.controls.refusals.size(), 1);
    QVERIFY(j.controls.refusals[0].contains(u"認証がキャンセルされました"));
    QCOMPARE(j.sim->finished(), 0);
    QCOMPARE(j.sim->realtime(), localMoment(2001, 10, 13, 9, 6));

    j.run(kMinute);
    j.travel.TravelTick();
    runToEnd(j.travel.TravelPress());
    QCOMPARE(j.travel.travelStage(), -1);
    QCOMPARE(j.sim->realtime(), j.real);
    QVERIFY(j.controls.homeLook());
    QCOMPARE(j.sim->finished(), 1);
}

void TravelTest::journeyIsRecordedStepByStep() {
    Journey j(localMoment(2026, 12, 20, 10, 0, 0, 250));
    MemoryJourneys journeys(*j.sim);
    j.travel.setJourneyStore(&journeys);
    j.sim->setTimeSync(true);
    j.controls.pick(kPickedTexts);
    runToEnd(j.travel.TravelPress());
    QCOMPARE(j.travel.travelStage(), 0);
    QVERIFY(j.controls.refusals.isEmpty());

    // First written before time sync is turned off, saying it was on; then after each step.
    QCOMPARE(journeys.saves.size(), 3);
    const JourneyRecord begun{localMoment(2026, 12, 20, 10, 0, 0, 250), j.travel.elapsedAtChange(),
                              currentBootId(), true, JourneyStage::Begun};
    QCOMPARE(journeys.saves[0].record, begun);
    QCOMPARE(journeys.saves[0].prepared, 0);
    JourneyRecord syncOff = begun;
    syncOff.stage = JourneyStage::TimeSyncOff;
    QCOMPARE(journeys.saves[1].record, syncOff);
    QCOMPARE(journeys.saves[1].prepared, 1);
    QCOMPARE(journeys.saves[1].sets, size_t(0));  // before the clock is touched
    JourneyRecord set = begun;
    set.stage = JourneyStage::ClockSet;
    QCOMPARE(journeys.saves[2].record, set);
    QCOMPARE(journeys.saves[2].sets, size_t(1));
    QCOMPARE(journeys.record, std::optional<JourneyRecord>(set));

    j.run(kSecond);
    runToEnd(j.travel.TravelPress());
    QCOMPARE(j.travel.travelStage(), -1);
    QVERIFY(!journeys.record);
    QVERIFY(j.sim->timeSyncOn());
}

void TravelTest::refusedChangeLeavesNoRecord_data() {
    QTest::addColumn<int>("failingSave");  // 0: none
    QTest::addColumn<bool>("writeBeforeFailing");
    QTest::addColumn<bool>("setRefused");
    QTest::addColumn<int>("abandoned");  // changeAbandoned calls
    QTest::newRow("first record refused") << 1 << false << false << 0;
    QTest::newRow("first record written, yet reported failed") << 1 << true << false << 0;
    QTest::newRow("time sync off, record refused") << 2 << false << false << 1;
    QTest::newRow("time sync off, record written, yet reported failed") << 2 << true << false << 1;
    QTest::newRow("clock refused") << 0 << false << true << 1;
}

void TravelTest::refusedChangeLeavesNoRecord() {
    QFETCH(int, failingSave);
    QFETCH(bool, writeBeforeFailing);
    QFETCH(bool, setRefused);
    QFETCH(int, abandoned);
    Journey j(localMoment(2026, 12, 20, 10, 0, 0));
    MemoryJourneys journeys(*j.sim);
    journeys.failingSave = failingSave;
    journeys.writeBeforeFailing = writeBeforeFailing;
    j.travel.setJourneyStore(&journeys);
    j.sim->setTimeSync(true);
    if (setRefused)
        j.sim->refuseSets(1,
                          RuntimeError(RuntimeError::Kind::ClockRefused, QStringLiteral("拒否")));
    j.controls.pick(kPickedTexts);
    runToEnd(j.travel.TravelPress());

    QCOMPARE(j.travel.travelStage(), -1);
    QVERIFY(j.controls.homeLook());
    QCOMPARE(j.controls.refusals.size(), 1);
    QVERIFY(j.controls.refusals[0].contains(setRefused ? u"拒否" : u"記録を保存できませんでした"));
    QVERIFY(j.sim->sets().empty());
    QCOMPARE(j.sim->realtime(), j.real);
    QCOMPARE(j.sim->abandoned(), abandoned);
    QVERIFY(j.sim->timeSyncOn());  // as it was
    QVERIFY(!journeys.record);     // whatever the store said

    // The user can go on.
    journeys.failingSave = 0;
    runToEnd(j.travel.TravelPress());
    QCOMPARE(j.travel.travelStage(), 0);
    QCOMPARE(j.sim->realtime(), pickedMoment());
}

void TravelTest::unreadableSettingsFileKeepsNoRecord() {
    // The settings file holds random bytes: the store writes the record and reports a failure.
    const QString path = settingsStore().fileName();
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QRandomGenerator random(20011013);
        QByteArray bytes(4096, Qt::Uninitialized);
        for (char& byte : bytes) byte = char(random.bounded(256));
        QCOMPARE(file.write(bytes), bytes.size());
    }

    Journey j(localMoment(2026, 12, 20, 10, 0, 0));
    SettingsJourneyStore journeys;
    j.travel.setJourneyStore(&journeys);
    j.controls.pick(kPickedTexts);
    runToEnd(j.travel.TravelPress());
    QCOMPARE(j.travel.travelStage(), -1);
    QCOMPARE(j.controls.refusals.size(), 1);
    QVERIFY2(j.controls.refusals[0].contains(u"設定ファイルとして読めない"),
             qPrintable(j.controls.refusals[0]));
    QVERIFY(j.sim->sets().empty());
    // The file was not read whole: it is left as it is, and it is no "no record".
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QRandomGenerator random(20011013);
        QByteArray bytes(4096, Qt::Uninitialized);
        for (char& byte : bytes) byte = char(random.bounded(256));
        QCOMPARE(file.readAll(), bytes);
    }
    QVERIFY_THROWS_EXCEPTION(StoreUnreadable, journeys.load());

    // Once the file is out of the way, the user can go on.
    QVERIFY(QFile::remove(path));
    runToEnd(j.travel.TravelPress());
    QCOMPARE(j.travel.travelStage(), 0);
    QVERIFY(journeys.load());
    runToEnd(j.travel.TravelPress());
    QCOMPARE(j.travel.travelStage(), -1);
    QVERIFY(!journeys.load());
    QFile::remove(path);
}

void TravelTest::noStoreNoJourney() {
    // Without a settings store a journey could be left away with nothing to bring it home:
    // none begins, and nothing is touched.
    Journey j(localMoment(2026, 12, 20, 10, 0, 0));
    j.sim->setTimeSync(true);
    JourneyService service(j.travel, nullptr);
    j.controls.pick(kPickedTexts);
    runToEnd(service.begin());
    QCOMPARE(service.state(), JourneyState::Home);
    QVERIFY(j.controls.homeLook());
    QVERIFY(j.sim->sets().empty());
    QCOMPARE(j.sim->prepared(), 0);
    QVERIFY(j.sim->timeSyncOn());
    QCOMPARE(j.controls.refusals.size(), 1);
    QVERIFY2(j.controls.refusals[0].contains(u"ホームフォルダー"),
             qPrintable(j.controls.refusals[0]));
}

void TravelTest::recordKeepsTheRestOfTheFile_data() {
    QTest::addColumn<QByteArray>("before");  // the settings file before the journey
    QTest::addColumn<QByteArray>("after");   // what is left of it once the record is gone
    QTest::addColumn<QString>("bootId");
    const QString boot = QStringLiteral("61d6d74c-40b1-41a0-af80-e31c6b129123");
    QTest::newRow("no file") << QByteArray() << QByteArray() << boot;
    QTest::newRow("the window's place") << QByteArray("[Basyo]\nlast_X=1500\nlast_Y=900\n")
                                        << QByteArray("[Basyo]\nlast_X=1500\nlast_Y=900\n") << boot;
    QTest::newRow("sections around a record left over, no last new line")
        << QByteArray("[Basyo]\nlast_X=1500\n\n[Journey]\nboot_id=x\n\n[Other]\nkey=\"a b\"")
        << QByteArray("[Basyo]\nlast_X=1500\n\n[Other]\nkey=\"a b\"\n") << boot;
    QTest::newRow("a boot id that needs quoting")
        << QByteArray("[Basyo]\nlast_X=1500\n") << QByteArray("[Basyo]\nlast_X=1500\n")
        << QStringLiteral("a b;c");
}

void TravelTest::recordKeepsTheRestOfTheFile() {
    // The record is written beside whatever else the file holds, which stays as it was, and
    // QSettings reads it at every step.
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QFETCH(QString, bootId);
    const QString path = settingsStore().fileName();
    QFile::remove(path);
    if (!before.isEmpty()) {
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(before), before.size());
    }
    const QStringList others =
        settingsStore().allKeys().filter(QRegularExpression("^(?!Journey/)"));
    QMap<QString, QVariant> values;
    for (const QString& key : others) values[key] = settingsStore().value(key);

    SettingsJourneyStore journeys;
    JourneyRecord record{1'797'829'683'065'719, 2'217'603'138, bootId, true, JourneyStage::Begun};
    for (JourneyStage stage :
         {JourneyStage::Begun, JourneyStage::TimeSyncOff, JourneyStage::ClockSet}) {
        record.stage = stage;
        journeys.save(record);
        QCOMPARE(journeys.load(), std::optional<JourneyRecord>(record));
        QSettings settings = settingsStore();
        QCOMPARE(settings.status(), QSettings::NoError);
        for (const QString& key : others) QCOMPARE(settings.value(key), values[key]);
    }
    journeys.remove();
    QVERIFY(!journeys.load());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    if (bootId.contains(u' ')) {
        // QSettings wrote this one: only the values count.
        for (const QString& key : others) QCOMPARE(settingsStore().value(key), values[key]);
    } else {
        QCOMPARE(file.readAll(), after);
    }
    QFile::remove(path);
}

void TravelTest::lastRecordStepFailingKeepsTheJourney() {
    // The clock is set, but the record cannot say so: the journey goes on, the user is told,
    // and should the run die, a start still sees from the clock that it was set.
    Journey j(localMoment(2026, 12, 20, 10, 0, 0));
    MemoryJourneys journeys(*j.sim);
    journeys.failingSave = 3;
    j.travel.setJourneyStore(&journeys);
    j.sim->setTimeSync(true);
    j.controls.pick(kPickedTexts);
    runToEnd(j.travel.TravelPress());
    QCOMPARE(j.travel.travelStage(), 0);
    QVERIFY(j.controls.awayLook());
    QCOMPARE(j.sim->realtime(), pickedMoment());
    QCOMPARE(j.controls.refusals.size(), 1);
    QVERIFY(j.controls.refusals[0].contains(u"記録を最後まで書けませんでした"));
    QVERIFY(journeys.record);
    QCOMPARE(journeys.record->stage, JourneyStage::TimeSyncOff);

    j.run(kMinute);
    FakeControls next;
    TravelController restarted(next);
    restarted.setJourneyStore(&journeys);
    QCOMPARE(takeUp(restarted, journeys), QString());
    QCOMPARE(restarted.travelStage(), 0);
    restarted.TravelTick();
    runToEnd(restarted.TravelPress());
    QCOMPARE(j.sim->realtime(), j.real);
    QVERIFY(j.sim->timeSyncOn());
    QVERIFY(!journeys.record);
}

void TravelTest::resumedJourneyRestoresExactly() {
    Journey j(localMoment(2026, 12, 20, 10, 0, 0));
    MemoryJourneys journeys(*j.sim);
    {
        FakeControls first;
        TravelController dying(first);
        dying.setJourneyStore(&journeys);
        first.pick(kPickedTexts);
        runToEnd(dying.TravelPress());
    }  // the run ends without a restore
    j.run(42 * kSecond + 17);
    j.travel.setJourneyStore(&journeys);
    QCOMPARE(takeUp(j.travel, journeys), QString());
    QCOMPARE(j.travel.travelStage(), 0);
    QVERIFY(j.controls.awayLook());
    j.travel.TravelTick();
    QCOMPARE(j.travel.realNow(), DateTime::at(j.real));
    j.run(kSecond);
    runToEnd(j.travel.TravelPress());
    QCOMPARE(j.sim->realtime(), j.real);
    QVERIFY(!journeys.record);
}

void TravelTest::recordIsChecked_data() {
    QTest::addColumn<QString>("real");  // real_at_change_usec
    QTest::addColumn<qint64>(
        "elapsedFromNow");               // elapsed_at_change_usec less the elapsed clock now
    QTest::addColumn<QString>("boot");   // "this": the running boot
    QTest::addColumn<QString>("stage");  // change_stage; empty: no such key
    QTest::addColumn<bool>("good");
    QTest::addColumn<int>("loadedStage");
    const QString y2026 = QString::number(localMoment(2026, 12, 20, 9, 58, 0));
    const qint64 before = -2 * kMinute;
    const QString other = QStringLiteral("00000000-1111-2222-3333-444444444444");
    const int set = int(JourneyStage::ClockSet);
    QTest::newRow("of this boot") << y2026 << before << "this"
                                  << "clock_set" << true << set;
    QTest::newRow("of the previous version: no stage") << y2026 << before << "this"
                                                       << "" << true << set;
    QTest::newRow("before time sync was off") << y2026 << before << "this"
                                              << "begun" << true << int(JourneyStage::Begun);
    QTest::newRow("with time sync off")
        << y2026 << before << "this"
        << "time_sync_off" << true << int(JourneyStage::TimeSyncOff);
    // Another boot's elapsed clock says nothing about this one's.
    QTest::newRow("of another boot, anchored later than now")
        << y2026 << qint64(30 * kDay) << other << "clock_set" << true << set;

    QTest::newRow("real time in 2128") << QString::number(5'000'000'000'000'000) << before << "this"
                                       << "clock_set" << false << 0;
    QTest::newRow("real time before 1970") << "-1" << before << "this"
                                           << "clock_set" << false << 0;
    QTest::newRow("real time at the end of the number range")
        << QString::number(std::numeric_limits<qint64>::max()) << before << "this"
        << "clock_set" << false << 0;
    QTest::newRow("real time of another boot in 2128")
        << QString::number(5'000'000'000'000'000) << before << other << "clock_set" << false << 0;
    QTest::newRow("anchored thirty days later than now") << y2026 << qint64(30 * kDay) << "this"
                                                         << "clock_set" << false << 0;
    QTest::newRow("real time now past 2099")
        << QString::number(localMoment(2099, 12, 31, 23, 59, 0)) << qint64(-2 * kMinute) << "this"
        << "clock_set" << false << 0;
    QTest::newRow("unknown stage") << y2026 << before << "this"
                                   << "flying" << false << 0;
    QTest::newRow("not a boot id") << y2026 << before << "../../etc/passwd"
                                   << "clock_set" << false << 0;
}

void TravelTest::recordIsChecked() {
    QFETCH(QString, real);
    QFETCH(qint64, elapsedFromNow);
    QFETCH(QString, boot);
    QFETCH(QString, stage);
    QFETCH(bool, good);
    QFETCH(int, loadedStage);
    Journey j(localMoment(2026, 12, 20, 10, 0, 0));
    const QString bootId = boot == u"this" ? currentBootId() : boot;
    const qint64 elapsed = j.sim->elapsed() + elapsedFromNow;
    {
        QSettings s = settingsStore();
        s.clear();
        s.beginGroup(kJourneySection);
        s.setValue("real_at_change_usec", real);
        s.setValue("elapsed_at_change_usec", QString::number(elapsed));
        s.setValue("boot_id", bootId);
        s.setValue("time_sync_was_on", "1");
        if (!stage.isEmpty()) s.setValue("change_stage", stage);
    }
    const SettingsJourneyStore journeys;
    const RecordReading reading = readJourneyRecord(&journeys);
    const std::optional<JourneyRecord> record = reading.record;
    const QString refusal = reading.error ? reading.error->message() : QString();
    settingsStore().clear();
    if (!good) {
        QVERIFY2(!record, "a record that cannot be a journey was taken");
        QCOMPARE(reading.finding, RecordReading::Finding::Damaged);
        QVERIFY2(refusal.contains(u"記録が壊れています"), qPrintable(refusal));
        return;
    }
    QVERIFY2(refusal.isEmpty(), qPrintable(refusal));
    QVERIFY(record);
    QCOMPARE(record->realAtChange, real.toLongLong());
    QCOMPARE(record->elapsedAtChange, elapsed);
    QCOMPARE(record->bootId, bootId);
    QCOMPARE(record->timeSyncWasOn, true);
    QCOMPARE(int(record->stage), loadedStage);
}

void TravelTest::unfinishedChangeAtStart_data() {
    QTest::addColumn<int>("stage");
    QTest::addColumn<bool>("wasOn");
    QTest::addColumn<bool>("clockSet");  // the dead run had set the clock
    QTest::addColumn<bool>("away");      // the window takes the journey up
    const int begun = int(JourneyStage::Begun), syncOff = int(JourneyStage::TimeSyncOff);
    QTest::newRow("died before time sync was off") << begun << true << false << false;
    QTest::newRow("died with time sync off") << syncOff << true << false << false;
    QTest::newRow("died before the set, time sync was off before")
        << syncOff << false << false << false;
    // The clock was set, the record's last step was not: the clock itself tells.
    QTest::newRow("died between the set and its record") << syncOff << true << true << true;
    QTest::newRow("died away") << int(JourneyStage::ClockSet) << true << true << true;
}

void TravelTest::unfinishedChangeAtStart() {
    QFETCH(int, stage);
    QFETCH(bool, wasOn);
    QFETCH(bool, clockSet);
    QFETCH(bool, away);
    Journey j(localMoment(2026, 12, 20, 10, 0, 0));
    MemoryJourneys journeys(*j.sim);
    const JourneyRecord record{j.real, j.sim->elapsed(), currentBootId(), wasOn,
                               JourneyStage(stage)};
    journeys.record = record;
    if (clockSet) runToEnd(j.sim->setRealtime(pickedMoment()));
    j.run(3 * kMinute);  // time sync is off since the dead run turned it off
    const size_t sets = j.sim->sets().size();

    // A new run of the same boot.
    j.travel.setJourneyStore(&journeys);
    const QString told = takeUp(j.travel, journeys);
    QCOMPARE(j.sim->sets().size(), sets);  // a start never sets the clock
    if (away) {
        QCOMPARE(told, QString());
        QCOMPARE(j.travel.travelStage(), 0);
        QVERIFY(j.controls.awayLook());
        QCOMPARE(journeys.record, std::optional<JourneyRecord>(record));
        QVERIFY(!j.sim->timeSyncOn());
        j.travel.TravelTick();
        runToEnd(j.travel.TravelPress());
        QCOMPARE(j.sim->realtime(), j.real);
        QVERIFY(!journeys.record);
        QCOMPARE(j.sim->timeSyncOn(), wasOn);
        return;
    }
    QCOMPARE(j.travel.travelStage(), -1);
    QVERIFY(j.controls.homeLook());
    QVERIFY2(told.contains(u"変更している途中でプログラムが終了しました"), qPrintable(told));
    QCOMPARE(told.contains(u"自動時刻合わせを再開しました"), wasOn);
    QCOMPARE(j.sim->timeSyncOn(), wasOn);
    QVERIFY(!journeys.record);
    QCOMPARE(j.sim->realtime(), j.real);
}

void TravelTest::leavingTheClockAway_data() {
    QTest::addColumn<bool>("fromRecord");
    QTest::newRow("journey taken up from a record") << true;
    QTest::newRow("journey of this run") << false;
}

void TravelTest::leavingTheClockAway() {
    QFETCH(bool, fromRecord);
    Journey j(localMoment(2026, 12, 20, 10, 0, 0));
    MemoryJourneys journeys(*j.sim);
    j.sim->setTimeSync(true);
    j.controls.pick(kPickedTexts);
    if (fromRecord) {
        FakeControls first;
        TravelController dying(first);
        dying.setJourneyStore(&journeys);
        first.pick(kPickedTexts);
        runToEnd(dying.TravelPress());
        j.sim->setTimeSyncWasOn(false);  // the new run's backend knows nothing yet
    }
    j.travel.setJourneyStore(&journeys);
    if (fromRecord)
        QCOMPARE(takeUp(j.travel, journeys), QString());
    else
        runToEnd(j.travel.TravelPress());
    QCOMPARE(j.travel.travelStage(), 0);
    const std::optional<JourneyRecord> record = journeys.record;
    QVERIFY(record);

    // Every restore is refused; the user leaves the clock as it is.
    j.sim->refuseSets(3, RuntimeError(RuntimeError::Kind::ClockRefused, QStringLiteral("拒否")));
    j.run(kSecond);
    j.travel.TravelTick();
    runToEnd(j.travel.TravelPress());
    runToEnd(j.travel.TravelPress());
    QCOMPARE(j.travel.travelStage(), 0);
    runToEnd(j.travel.leaveClockAway());
    QCOMPARE(j.controls.refusals.size(), 2);
    QCOMPARE(j.sim->sets().size(), size_t(1));  // only the change
    if (fromRecord) {
        // The next start opens at home, and time sync is on again as it was before.
        QVERIFY(!journeys.record);
        QVERIFY(j.sim->timeSyncOn());
    } else {
        // The next start can still bring the clock home.
        QCOMPARE(journeys.record, record);
        QVERIFY(!j.sim->timeSyncOn());
    }
}

QTEST_GUILESS_MAIN(TravelTest)
#include "test_travel.moc"

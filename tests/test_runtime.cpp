// The runtime services: text forms, clock texts and setters, numbers, settings, palette.

#include "isolation.h"
#include "platform/runtime.h"
#include "platform/text/localtime.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>
#include <limits>

using namespace jikuvane;
using namespace jikuvane::test;

// Calls the runtime services with fixed inputs and compares the text, moment, number or colour
// they give, or the RuntimeError they raise. Qt Test runs the private slots in the order they are
// declared; a slot ending in _data fills a table, and the slot named without that ending then runs
// once per row, fetching the columns by name. Tests that depend on local time put a TimeZone in
// place first, and those that read or set the clock then add a SimulatedClockScope. Dates and
// times given as numbers are also written out as text and parsed, so both ways must refuse with
// the same message.
class RuntimeTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void formatText_data();
    void formatText();
    void formatDateTime_data();
    void formatDateTime();
    void formatTimeOfDayAndMinute();
    void dateTimeText();
    void parseTime_data();
    void parseTime();
    void parseDate_data();
    void parseDate();
    void datesFromNumbers_data();
    void datesFromNumbers();
    void timesFromNumbers_data();
    void timesFromNumbers();
    void clockFieldNumbers_data();
    void clockFieldNumbers();
    void settersKeepTheOtherHalf();
    void localZoneGapsAndOverlaps();
    void momentsBeforeTheTimeSinceStart_data();
    void momentsBeforeTheTimeSinceStart();
    void textToNumberRefuses_data();
    void textToNumberRefuses();
    void numberRoundTrip_data();
    void numberRoundTrip();
    void settingsStore();
    void settingsWriteFailure();
    void palette();
};

void RuntimeTest::formatText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("expected");
    QTest::newRow("one digit") << "7"
                               << "00"
                               << "07";
    QTest::newRow("leading zero") << "07"
                                  << "00"
                                  << "07";
    // Full-width digits are turned into ASCII ones before the padding, so the result holds ASCII
    // digits only.
    QTest::newRow("full-width") << "７"
                                << "00"
                                << "07";
    QTest::newRow("full-width year") << "２００１"
                                     << "0000"
                                     << "2001";
    // The blanks to be dropped include U+3000, the ideographic space, and not just the ASCII one.
    QTest::newRow("blanks around") << " 12\u3000"
                                   << "00"
                                   << "12";
    QTest::newRow("year padded") << "1"
                                 << "0000"
                                 << "0001";
    // The pattern gives a least width for the number, not for the text: 0009 is the number 9, and
    // two places make it 09.
    QTest::newRow("extra zeros dropped") << "0009"
                                         << "00"
                                         << "09";
    // A number wider than the pattern is never cut: 123 under two places keeps its three digits.
    QTest::newRow("too many digits stay") << "123"
                                          << "00"
                                          << "123";
    QTest::newRow("zero") << "0"
                          << "00"
                          << "00";
    // From here to the empty row the text is not a plain run of digits, so it comes back as it
    // was: no error is raised, and -1 or 1e3 is not read as a number.
    QTest::newRow("letters unchanged") << "ab"
                                       << "00"
                                       << "ab";
    QTest::newRow("negative unchanged") << "-1"
                                        << "00"
                                        << "-1";
    QTest::newRow("exponent unchanged") << "1e3"
                                        << "0000"
                                        << "1e3";
    QTest::newRow("blank inside unchanged") << "1 2"
                                            << "00"
                                            << "1 2";
    QTest::newRow("empty unchanged") << ""
                                     << "00"
                                     << "";
    // With #0 one place is enough, so 05 loses its zero instead of being padded.
    QTest::newRow("number #0") << "05"
                               << "#0"
                               << "5";
}

void RuntimeTest::formatText() {
    QFETCH(QString, text);
    QFETCH(QString, pattern);
    QFETCH(QString, expected);
    QCOMPARE(FormatValue(text, pattern), expected);
}

void RuntimeTest::formatDateTime_data() {
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("morning");  // 2001/10/13 09:05:07
    QTest::addColumn<QString>("evening");  // 1999/02/03 23:59:58
    QTest::newRow("year") << "YYYY"
                          << "2001"
                          << "1999";
    QTest::newRow("month") << "MM"
                           << "10"
                           << "02";
    QTest::newRow("day") << "DD"
                         << "13"
                         << "03";
    QTest::newRow("hour") << "HH"
                          << "09"
                          << "23";
    QTest::newRow("date") << "YYYY/MM/DD"
                          << "2001/10/13"
                          << "1999/02/03";
    // MM stands for the month in YYYY/MM/DD but for the minute after HH. The blanks, the last one
    // included, are part of the pattern and must come out too.
    QTest::newRow("time: MM is the minute") << "HH: MM: SS "
                                            << "09: 05: 07 "
                                            << "23: 59: 58 ";
}

void RuntimeTest::formatDateTime() {
    QFETCH(QString, pattern);
    QFETCH(QString, morning);
    QFETCH(QString, evening);
    // The zone has to be in place before localMoment turns the local fields into a moment and
    // FormatValue turns that moment back into fields.
    TimeZone zone("Asia/Tokyo");
    // The 999'999 microseconds must be cut off, not rounded: rounding up would give second 08
    // where the table expects 07.
    QCOMPARE(FormatValue(DateTime::at(localMoment(2001, 10, 13, 9, 5, 7, 999'999)), pattern),
             morning);
    QCOMPARE(FormatValue(DateTime::at(localMoment(1999, 2, 3, 23, 59, 58)), pattern), evening);
}

void RuntimeTest::formatTimeOfDayAndMinute() {
    TimeZone zone("Asia/Tokyo");
    SimulatedClockScope sim(localMoment(2024, 7, 5, 9, 5, 30, 250'000));
    QCOMPARE(MinuteOf(GetTimeOfDay()), 5);
    QCOMPARE(MinuteOf(GetNow()), 5);
    QCOMPARE(FormatValue(MinuteOf(GetTimeOfDay()), QStringLiteral("#0")), QStringLiteral("5"));
    // Zero must still show one digit; an empty text for it would be wrong.
    QCOMPARE(FormatValue(0LL, QStringLiteral("#0")), QStringLiteral("0"));
    QCOMPARE(FormatValue(GetTimeOfDay(), QStringLiteral("HH: MM: SS ")),
             QStringLiteral("09: 05: 30 "));
    // A time of day carries no date, so a pattern that asks for the year is refused. The next two
    // lines expect the same of an empty DateTime, which has neither a year nor a minute to give.
    QVERIFY_THROWS_EXCEPTION(RuntimeError, FormatValue(GetTimeOfDay(), QStringLiteral("YYYY")));
    QVERIFY_THROWS_EXCEPTION(RuntimeError, FormatValue(DateTime(), QStringLiteral("YYYY")));
    QVERIFY_THROWS_EXCEPTION(RuntimeError, MinuteOf(DateTime()));
}

void RuntimeTest::dateTimeText() {
    TimeZone zone("Asia/Tokyo");
    // The default locale belongs to the whole process, so it also holds for the tests that run
    // after this one.
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    // The hour has no zero before it while minute and second keep two digits, and the 0.9 seconds
    // are dropped rather than rounded up to 9:05:01.
    QCOMPARE(DateTimeText(DateTime::at(localMoment(2001, 10, 13, 9, 5, 0, 900'000))),
             QStringLiteral("2001/10/13 9:05:00"));
    QCOMPARE(DateTimeText(DateTime::at(localMoment(1999, 12, 31, 23, 59, 59))),
             QStringLiteral("1999/12/31 23:59:59"));
    // An empty DateTime gives an empty text here, whereas FormatValue raises an error for it.
    QCOMPARE(DateTimeText(DateTime()), QString());
}

void RuntimeTest::parseTime_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("hour");  // -1: refused
    QTest::addColumn<int>("minute");
    QTest::addColumn<int>("second");
    QTest::newRow("HH:MM") << "09:05" << 9 << 5 << 0;
    QTest::newRow("midnight") << "00:00" << 0 << 0 << 0;
    // This form, with a blank after each part, is what the pattern "HH: MM: SS " of formatDateTime
    // writes, so a formatted time can be parsed again.
    QTest::newRow("restore form") << "23: 59: 58 " << 23 << 59 << 58;
    QTest::newRow("hour 24") << "24:00" << -1 << 0 << 0;
    QTest::newRow("minute 60") << "12:60" << -1 << 0 << 0;
    QTest::newRow("second 60") << "12: 30: 60 " << -1 << 0 << 0;
    QTest::newRow("one digit") << "9:05" << -1 << 0 << 0;
    QTest::newRow("letters") << "ab:05" << -1 << 0 << 0;
    QTest::newRow("empty hour") << ":05" << -1 << 0 << 0;
    QTest::newRow("no colon") << "0905" << -1 << 0 << 0;
    // Seconds are taken only in the form with blanks; 09:05:00 is refused although each of its
    // parts is in range.
    QTest::newRow("seconds without blanks") << "09:05:00" << -1 << 0 << 0;
    // The hour has 10000 digits. It must be refused without overflowing, and parseTime also checks
    // that the message does not repeat it whole.
    QTest::newRow("very long") << QString(10000, u'1') + ":05" << -1 << 0 << 0;
}

void RuntimeTest::parseTime() {
    QFETCH(QString, text);
    QFETCH(int, hour);
    QFETCH(int, minute);
    QFETCH(int, second);
    if (hour < 0) {
        // The error is caught by hand because its kind and message are checked as well, not just
        // that one was raised.
        try {
            ParseClockTime(text);
            QFAIL("accepted");
        } catch (const RuntimeError& error) {
            QCOMPARE(error.kind(), RuntimeError::Kind::InvalidText);
            QVERIFY(!error.message().isEmpty());
            // The limit is what the row with 10000 digits is for: a message quoting the input in
            // full would be far longer.
            QVERIFY2(error.message().size() < 200, qPrintable(error.message()));
        }
        return;
    }
    const ClockTime t = ParseClockTime(text);
    QCOMPARE(t.hour, hour);
    QCOMPARE(t.minute, minute);
    QCOMPARE(t.second, second);
}

void RuntimeTest::parseDate_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("ordinary") << "2001/10/13" << true;
    QTest::newRow("leap day") << "2000/02/29" << true;
    QTest::newRow("leap day 2024") << "2024/02/29" << true;
    // Parsing checks only the calendar and the years 1970 to 2099. Whether the clock can stand at
    // such a date is decided later: localZoneGapsAndOverlaps has ResolveLocalMoment refuse
    // midnight of this very day in Berlin.
    QTest::newRow("first year") << "1970/01/01" << true;
    QTest::newRow("last year") << "2099/12/31" << true;
    QTest::newRow("no leap day") << "2001/02/29" << false;
    // 2100 lies past the last accepted year, 2099, so this text is refused whatever the leap year
    // rule says.
    QTest::newRow("no leap day 1900 rule") << "2100/02/29" << false;
    QTest::newRow("Feb 30") << "2000/02/30" << false;
    QTest::newRow("Apr 31") << "2001/04/31" << false;
    QTest::newRow("day 00") << "2001/04/00" << false;
    QTest::newRow("month 13") << "2001/13/01" << false;
    QTest::newRow("month 00") << "2001/00/01" << false;
    QTest::newRow("year 0") << "0000/01/01" << false;
    QTest::newRow("before 1970") << "1969/12/31" << false;
    QTest::newRow("five digits") << "20011/01/01" << false;
    QTest::newRow("letters") << "abcd/01/01" << false;
    QTest::newRow("two parts") << "2001/10" << false;
}

void RuntimeTest::parseDate() {
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    if (accepted) {
        const ClockDate d = ParseClockDate(text);
        // The parsed parts are written back with their zeros and must give the input again. Month
        // and day in each other's place would show: 2001/10/13 would come back as 2001/13/10.
        QCOMPARE(QStringLiteral("%1/%2/%3")
                     .arg(d.year, 4, 10, QChar(u'0'))
                     .arg(d.month, 2, 10, QChar(u'0'))
                     .arg(d.day, 2, 10, QChar(u'0')),
                 text);
    } else {
        QVERIFY_THROWS_EXCEPTION(RuntimeError, ParseClockDate(text));
    }
}

namespace {
// The message of the refusal that `check` raises; empty where it raises none.
template <typename Check>
QString refusalOf(Check check) {
    try {
        check();
    } catch (const RuntimeError& error) {
        // An empty return means that nothing was refused, so a refusal without a message needs a
        // text of its own, or it would pass for an accepted value.
        return error.message().isEmpty() ? QStringLiteral("(empty)") : error.message();
    }
    return {};
}
}  // namespace

void RuntimeTest::datesFromNumbers_data() {
    QTest::addColumn<int>("year");
    QTest::addColumn<int>("month");
    QTest::addColumn<int>("day");
    QTest::addColumn<QString>("refusal");  // empty: taken
    // Rows without a refusal leave the last argument out; the empty text is what refusalOf gives
    // when nothing is raised.
    const auto row = [](const char* name, int y, int m, int d, const char* refusal = "") {
        QTest::newRow(name) << y << m << d << QString::fromUtf8(refusal);
    };
    row("ordinary", 2001, 10, 13);
    row("leap day", 2000, 2, 29);
    row("first day", 1970, 1, 1);
    row("last day", 2099, 12, 31);
    row("no leap day", 2001, 2, 29,
        "2001年2月に29日はありません。1日から28日までを指定してください。");
    row("April 31", 2001, 4, 31,
        "2001年4月に31日はありません。1日から30日までを指定してください。");
    row("day 0", 2001, 4, 0, "2001年4月に0日はありません。1日から30日までを指定してください。");
    row("month 13", 2001, 13, 1, "月の「13」は範囲外です。1から12までの月を指定してください。");
    row("month 0", 2001, 0, 1, "月の「0」は範囲外です。1から12までの月を指定してください。");
    row("year 1969", 1969, 12, 31,
        "年の「1969」は範囲外です。1970から2099までの年を指定してください。");
    row("year 2100", 2100, 1, 1,
        "年の「2100」は範囲外です。1970から2099までの年を指定してください。");
    // Numbers that no clock text holds.
    row("negative month", 2001, -1, 1,
        "月の「-1」は範囲外です。1から12までの月を指定してください。");
    // The smallest int has no positive counterpart, so a check that negates the day would
    // overflow. The message must show the number whole, along with January's 31 days.
    row("smallest day", 2001, 1, std::numeric_limits<int>::min(),
        "2001年1月に-2147483648日はありません。1日から31日までを指定してください。");
    row("largest year", std::numeric_limits<int>::max(), 1, 1,
        "年の「2147483647」は範囲外です。1970から2099までの年を指定してください。");
}

// A date from numbers is checked as its clock text is: the same refusal, word for word.
void RuntimeTest::datesFromNumbers() {
    QFETCH(int, year);
    QFETCH(int, month);
    QFETCH(int, day);
    QFETCH(QString, refusal);
    QCOMPARE(refusalOf([&] {
                 const ClockDate d = checkedClockDate(year, month, day);
                 // A failed QCOMPARE leaves only this lambda. The failure is still recorded, and
                 // refusalOf then returns an empty text as if the date had been taken.
                 QCOMPARE(QList<int>({d.year, d.month, d.day}), QList<int>({year, month, day}));
             }),
             refusal);
    // Only numbers that fit four digits for the year and two for month and day can be written as a
    // clock text. Month 13 goes on to be parsed as 2001/13/01, while month -1 or year 2147483647
    // stops here.
    if (year < 0 || year > 9999 || month < 0 || month > 99 || day < 0 || day > 99) return;
    const QString text = QStringLiteral("%1/%2/%3")
                             .arg(year, 4, 10, QChar(u'0'))
                             .arg(month, 2, 10, QChar(u'0'))
                             .arg(day, 2, 10, QChar(u'0'));
    QCOMPARE(refusalOf([&] { ParseClockDate(text); }), refusal);
}

void RuntimeTest::timesFromNumbers_data() {
    QTest::addColumn<int>("hour");
    QTest::addColumn<int>("minute");
    QTest::addColumn<int>("second");
    QTest::addColumn<QString>("refusal");  // empty: taken
    const auto row = [](const char* name, int h, int m, int s, const char* refusal = "") {
        QTest::newRow(name) << h << m << s << QString::fromUtf8(refusal);
    };
    row("midnight", 0, 0, 0);
    row("last second", 23, 59, 59);
    row("hour 24", 24, 0, 0, "時の「24」は範囲外です。0から23までの時を指定してください。");
    row("minute 60", 12, 60, 0, "分の「60」は範囲外です。0から59までの分を指定してください。");
    row("second 60", 12, 30, 60, "秒の「60」は範囲外です。0から59までの秒を指定してください。");
    // All three parts are out of range, and the message must name the hour: the parts are checked
    // from left to right.
    row("the hour first", 24, 60, 60,
        "時の「24」は範囲外です。0から23までの時を指定してください。");
    row("negative second", 12, 30, -1,
        "秒の「-1」は範囲外です。0から59までの秒を指定してください。");
}

void RuntimeTest::timesFromNumbers() {
    QFETCH(int, hour);
    QFETCH(int, minute);
    QFETCH(int, second);
    QFETCH(QString, refusal);
    QCOMPARE(
        refusalOf([&] {
            const ClockTime t = checkedClockTime(hour, minute, second);
            QCOMPARE(QList<int>({t.hour, t.minute, t.second}), QList<int>({hour, minute, second}));
        }),
        refusal);
    // A negative number has no clock text, so the row with second -1 ends here. The others are
    // written in the form with blanks, such as "12: 30: 60 ", and must be refused in the same
    // words.
    if (hour < 0 || minute < 0 || second < 0) return;
    const QString text = QStringLiteral("%1: %2: %3 ")
                             .arg(hour, 2, 10, QChar(u'0'))
                             .arg(minute, 2, 10, QChar(u'0'))
                             .arg(second, 2, 10, QChar(u'0'));
    QCOMPARE(refusalOf([&] { ParseClockTime(text); }), refusal);
}

void RuntimeTest::clockFieldNumbers_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<ClockField>("field");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("refusal");  // empty: taken
    // In the rows that are refused the number 0 only fills the column: clockFieldNumber raises its
    // error before the comparison is reached.
    const auto row = [](const char* name, const QString& text, ClockField field, int number,
                        const char* refusal = "") {
        QTest::newRow(name) << text << field << number << QString::fromUtf8(refusal);
    };
    row("year", "2001", ClockField::Year, 2001);
    row("zeros before", "0009", ClockField::Minute, 9);
    row("zero", "000", ClockField::Second, 0);
    row("full-width, blanks around", "\u3000０７ ", ClockField::Month, 7);
    // Only the width is judged at this stage. Hour 99 has two digits and passes; its range is left
    // to checkedClockTime, which takes 0 to 23.
    row("the range is not its part", "99", ClockField::Hour, 99);
    row("three digits", "100", ClockField::Day, 0, "日の「100」は桁数が合いません。");
    // Leading zeros are dropped before the digits are counted, so the message speaks of 123, not
    // 00123. For the same reason 0009 above is a good minute.
    row("three digits after zeros", "00123", ClockField::Second, 0,
        "秒の「123」は桁数が合いません。");
    // A year that is too long is reported as out of range, with the accepted years, while the
    // other fields are told that their width is wrong.
    row("five-digit year", "010000", ClockField::Year, 0,
        "年の「10000」は範囲外です。1970年から2099年までを指定してください。");
    // Forty nines fit no 64-bit integer, whose largest value has 19 digits. The row still expects
    // the refusal for width, with the number cut short in the message.
    row("beyond every integer", QString(40, u'9'), ClockField::Hour, 0,
        "時の「999999999999999999999999…」は桁数が合いません。");
    row("not a number", "-1", ClockField::Month, 0,
        "月の「-1」は数字ではありません。数字で入力してください。");
    row("empty", "", ClockField::Year, 0, "年が入力されていません。");
}

void RuntimeTest::clockFieldNumbers() {
    QFETCH(QString, text);
    QFETCH(ClockField, field);
    QFETCH(int, number);
    QFETCH(QString, refusal);
    QCOMPARE(refusalOf([&] { QCOMPARE(clockFieldNumber(text, field), number); }), refusal);
}

void RuntimeTest::settersKeepTheOtherHalf() {
    TimeZone zone("Asia/Tokyo");
    SimulatedClockScope sim(localMoment(2024, 7, 5, 14, 33, 20, 123'456));
    // A text without seconds sets second and microsecond to zero: 14:33:20.123456 becomes 09:05:00
    // on the same day.
    runToEnd(SetClockTime(QStringLiteral("09:05")));
    QCOMPARE(sim->realtime(), localMoment(2024, 7, 5, 9, 5, 0));
    // The clock moves on by 2 seconds and 500 microseconds, so that the date set next has a
    // fraction of a second to keep: 09:05:02.000500 must survive it.
    sim->advance(2 * kSecond + 500);
    runToEnd(SetClockDate(QStringLiteral("2001/10/13")));
    QCOMPARE(sim->realtime(), localMoment(2001, 10, 13, 9, 5, 2, 500));
    runToEnd(SetClockTime(QStringLiteral("23: 59: 58 ")));
    QCOMPARE(sim->realtime(), localMoment(2001, 10, 13, 23, 59, 58));
    // A refused text leaves the clock where it is.
    const RealUsec before = sim->realtime();
    QVERIFY_THROWS_EXCEPTION(RuntimeError, runToEnd(SetClockDate(QStringLiteral("2001/02/29"))));
    QVERIFY_THROWS_EXCEPTION(RuntimeError, runToEnd(SetClockTime(QStringLiteral("24:00"))));
    QCOMPARE(sim->realtime(), before);
    // Three setters succeeded and two were refused. The count shows that the refused ones never
    // reached the clock, which an unchanged time alone would not prove.
    QCOMPARE(sim->sets().size(), size_t(3));
}

void RuntimeTest::localZoneGapsAndOverlaps() {
    TimeZone zone("Europe/Berlin");
    // 2021-03-28: 02:00 CET jumps to 03:00 CEST; 02:30 does not exist.
    QVERIFY_THROWS_EXCEPTION(RuntimeError, ResolveLocalMoment({2021, 3, 28}, {2, 30, 0}));
    // 1616893200 is 01:00 UTC, the moment of the jump itself; 03:00 CEST is the first local time
    // after the gap.
    QCOMPARE(ResolveLocalMoment({2021, 3, 28}, {3, 0, 0}), RealUsec(1616893200) * kSecond);
    // 2021-10-31: 03:00 CEST falls back to 02:00 CET; 02:30 happens twice, the first is taken.
    QCOMPARE(ResolveLocalMoment({2021, 10, 31}, {2, 30, 0}), RealUsec(1635640200) * kSecond);
    // 1970/01/01 00:00 in Berlin lies before the epoch.
    QVERIFY_THROWS_EXCEPTION(RuntimeError, ResolveLocalMoment({1970, 1, 1}, {0, 0, 0}));
}

void RuntimeTest::momentsBeforeTheTimeSinceStart_data() {
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<qint64>("moment");  // microseconds since 1970, whole minutes
    QTest::addColumn<bool>("settable");
    const qint64 minute = 60 * kSecond;
    // The division rounds down to a whole minute, since the test passes hour and minute only. If
    // the earliest moment were 250 s, first would be 240 s, a minute short 180 s, and two minutes
    // past 360 s.
    const qint64 first = EarliestSettableMoment() / minute * minute;
    QTest::newRow("1970-01-01 00:00 UTC") << QByteArray("UTC") << qint64(0) << false;
    QTest::newRow("1970-01-01 09:00 JST") << QByteArray("Asia/Tokyo") << qint64(0) << false;
    QTest::newRow("a minute short") << QByteArray("Asia/Tokyo") << first - minute << false;
    // The second minute is slack: the bound follows the time since start, so it can move on before
    // the row is run.
    QTest::newRow("two minutes past") << QByteArray("Asia/Tokyo") << first + 2 * minute << true;
    QTest::newRow("2001-10-13 09:05 JST")
        << QByteArray("Asia/Tokyo") << qint64(1002931500) * kSecond << true;
}

// The kernel takes no moment before its monotonic clock: such a moment is refused as a text,
// before anything is touched.
void RuntimeTest::momentsBeforeTheTimeSinceStart() {
    QFETCH(QByteArray, zone);
    QFETCH(qint64, moment);
    QFETCH(bool, settable);
    TimeZone inZone(zone.constData());
    // The moment is taken apart into local fields and put together again with second zero; only a
    // whole minute can come back equal.
    const LocalFields f = toLocal(moment);
    const auto resolve = [&] {
        return ResolveLocalMoment({f.year, f.month, f.day}, {f.hour, f.minute, 0});
    };
    if (settable) {
        QCOMPARE(resolve(), RealUsec(moment));
        return;
    }
    try {
        resolve();
        QFAIL("the moment was taken");
    } catch (const RuntimeError& error) {
        QCOMPARE(error.kind(), RuntimeError::Kind::InvalidText);
        // Other refusals share the kind InvalidText, a time skipped by summer time among them. The
        // word for the kernel in the message shows that this one came from the bound.
        QVERIFY2(error.message().contains(u"カーネル"), qPrintable(error.message()));
    }
}

void RuntimeTest::textToNumberRefuses_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << "";
    QTest::newRow("blank") << "  ";
    QTest::newRow("letters") << "left";
    QTest::newRow("trailing junk") << "12px";
    // Qt's own text conversions read nan and inf as floats, so these rows need a refusal beyond a
    // failed conversion.
    QTest::newRow("nan") << "nan";
    QTest::newRow("inf") << "inf";
    QTest::newRow("-inf") << "-inf";
    // The largest float is about 3.4e38, so 1e39 is a proper number that no finite float can hold.
    QTest::newRow("beyond float") << "1e39";
}

void RuntimeTest::textToNumberRefuses() {
    QFETCH(QString, text);
    QVERIFY_THROWS_EXCEPTION(RuntimeError, TextToNumber(text));
}

void RuntimeTest::numberRoundTrip_data() {
    QTest::addColumn<float>("value");
    QTest::addColumn<QString>("text");  // empty: only the round trip is checked
    QTest::newRow("whole") << 1500.0f << "1500";
    QTest::newRow("zero") << 0.0f << "0";
    QTest::newRow("negative whole") << -1215.0f << "-1215";
    QTest::newRow("fraction") << 1234.5f << "1234.5";
    QTest::newRow("negative fraction") << -0.25f << "-0.25";
    // The float nearest to 0.1 is about 0.100000001490116; the text must be the short form that
    // still reads back as the same float.
    QTest::newRow("tenth") << 0.1f << "0.1";
    QTest::newRow("large") << 1e30f << "";
    QTest::newRow("largest") << std::numeric_limits<float>::max() << "";
    QTest::newRow("tiny") << 1e-30f << "";
}

void RuntimeTest::numberRoundTrip() {
    QFETCH(float, value);
    QFETCH(QString, text);
    const QString written = NumberToText(value);
    if (!text.isEmpty()) QCOMPARE(written, text);
    QCOMPARE(TextToNumber(written), value);
    // No exponent is allowed, so 1e30 and 1e-30 must be written out with all their places.
    QVERIFY(!written.contains(u'e'));
}

void RuntimeTest::settingsStore() {
    // The store lies in this run's own folder (tests/isolation.h), else nothing is written.
    const QString app = QStringLiteral("JikuvaneStoreTest");
    // This check has to come before the clear below, which would otherwise empty a store outside
    // the isolated folder.
    QVERIFY2(
        insideFolder(QSettings(QSettings::IniFormat, QSettings::UserScope, app, app).fileName(),
                     isolatedFolder()),
        qPrintable(QSettings(QSettings::IniFormat, QSettings::UserScope, app, app).fileName()));
    // The temporary QSettings is destroyed at the end of the statement and writes its changes
    // then, so the store is empty before GetSetting reads it.
    QSettings(QSettings::IniFormat, QSettings::UserScope, app, app).clear();
    QCOMPARE(GetSetting(app, QStringLiteral("Basyo"), QStringLiteral("last_X")), QString());
    SaveSetting(app, QStringLiteral("Basyo"), QStringLiteral("last_X"), QStringLiteral("-1215"));
    SaveSetting(app, QStringLiteral("Basyo"), QStringLiteral("last_X"), QStringLiteral("1500"));
    SaveSetting(app, QStringLiteral("Basyo"), QStringLiteral("last_Y"), QStringLiteral("0.5"));
    QCOMPARE(GetSetting(app, QStringLiteral("Basyo"), QStringLiteral("last_X")),
             QStringLiteral("1500"));
    QCOMPARE(GetSetting(app, QStringLiteral("Basyo"), QStringLiteral("last_Y")),
             QStringLiteral("0.5"));
    // Objects of QSettings in one process share cached values, so reading back through them does
    // not show that the file was written. Its bytes do.
    QFile ini(QSettings(QSettings::IniFormat, QSettings::UserScope, app, app).fileName());
    QVERIFY(ini.open(QIODevice::ReadOnly));
    const QByteArray content = ini.readAll();
    QVERIFY2(content.contains("[Basyo]") && content.contains("last_X=1500"), content.constData());
}

void RuntimeTest::settingsWriteFailure() {
    // A store whose folder cannot be made (a file stands where it should be); works as root too.
    QTemporaryDir dir;
    // The file takes the name of the folder that the store for "Blocked" needs. Removing write
    // permission instead would not stop root.
    QFile blocker(dir.filePath(QStringLiteral("Blocked")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    SettingsFolderScope blocked(dir.path());
    try {
        SaveSetting(QStringLiteral("Blocked"), QStringLiteral("Basyo"), QStringLiteral("last_X"),
                    QStringLiteral("1"));
        QFAIL("write reported as done");
    } catch (const RuntimeError& error) {
        // The kind sets a failed write apart from a refused input, which is InvalidText.
        QCOMPARE(error.kind(), RuntimeError::Kind::Store);
    }
}

void RuntimeTest::palette() {
    // Pure red here and pure blue at index 9 would change places if the red and blue channels were
    // swapped; black and white would not show it.
    QCOMPARE(QColor(PaletteColor(12)), QColor(255, 0, 0));
    QCOMPARE(QColor(PaletteColor(15)), QColor(255, 255, 255));
    QCOMPARE(QColor(PaletteColor(0)), QColor(0, 0, 0));
    QCOMPARE(QColor(PaletteColor(9)), QColor(0, 0, 255));
    // The indices run from 0 to 15; 16 and -1 are the first ones outside at either end.
    QVERIFY_THROWS_EXCEPTION(RuntimeError, PaletteColor(16));
    QVERIFY_THROWS_EXCEPTION(RuntimeError, PaletteColor(-1));
}

// This main creates a QCoreApplication, so no display is needed. The moc file has to be included
// below because the class with Q_OBJECT is declared in a source file, not a header.
QTEST_GUILESS_MAIN(RuntimeTest)
#include "test_runtime.moc"

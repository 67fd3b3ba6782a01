/*
 * Turns clock texts and numbers into checked values and values back into text, throwing
 * RuntimeError for input it refuses. Parsing has two stages: field settles the shape of a part,
 * then checkedClockTime or checkedClockDate settles the ranges. ResolveLocalMoment maps such
 * fields to a moment and holds it against the kernel's lower bound. On the way out FormatValue
 * fills fixed patterns, while DateTimeText follows the locale with a format that
 * WholeDateTimeFormat has rewritten.
 */
#include "platform/text/textforms.h"

#include "platform/text/localtime.h"

#include <time.h>
#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <charconv>
#include <cmath>
#include <optional>

namespace jikuvane {

// The texts of this file's refusals, in one translation context.
struct TextForms {
    Q_DECLARE_TR_FUNCTIONS(jikuvane::TextForms)
};

namespace {

using Kind = RuntimeError::Kind;

// A text as it may appear in a message: long texts are cut.
QString quoted(const QString& text) {
    // Counted in UTF-16 units: a text of 24 is shown whole, one of 25 as its first 24 and an
    // ellipsis.
    constexpr int kMax = 24;
    if (text.size() <= kMax)
        return TextForms::tr("「%1」", "a text the user gave, quoted").arg(text);
    return TextForms::tr("「%1…」", "the start of a long text the user gave, quoted")
        .arg(text.left(kMax));
}

// The names of the fields of a clock text, as the refusals name them.
QString hourName() { return TextForms::tr("時", "the hour field, named in a refusal"); }
QString minuteName() { return TextForms::tr("分", "the minute field, named in a refusal"); }
QString secondName() { return TextForms::tr("秒", "the second field, named in a refusal"); }
QString yearName() { return TextForms::tr("年", "the year field, named in a refusal"); }
QString monthName() { return TextForms::tr("月", "the month field, named in a refusal"); }
QString dayName() { return TextForms::tr("日", "the day field, named in a refusal"); }

// The ASCII digits of a numeric text: ASCII or full-width digits with blanks (also the
// ideographic space) around them. nullopt for anything else.
std::optional<QString> numericDigits(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    QString digits;
    digits.reserve(t.size());
    for (QChar c : t) {
        const char16_t u = c.unicode();
        // Just these two ranges count as digits, so a sign, a decimal point, an inner blank or a
        // digit of another script refuses the whole text. Full-width digits map by their offset:
        // U+FF17 becomes 7.
        if (u >= u'0' && u <= u'9')
            digits.append(c);
        else if (u >= 0xFF10 && u <= 0xFF19)
            digits.append(QChar(u'0' + (u - 0xFF10)));
        else
            return std::nullopt;
    }
    return digits;
}

// Digits without the zeros before the first other digit ("0" stays).
QString withoutLeadingZeros(const QString& digits) {
    // The search stops at the last digit, so "007" gives "7" and "000" gives "0", not an empty
    // text.
    qsizetype first = 0;
    while (first + 1 < digits.size() && digits[first] == u'0') ++first;
    return digits.mid(first);
}

// This and the next builders return the error instead of throwing it, so the throw stays visible
// in the caller.
RuntimeError notEntered(const QString& name) {
    return RuntimeError(
        Kind::InvalidText,
        TextForms::tr("%1が入力されていません。", "%1: the field's name").arg(name));
}

RuntimeError notANumber(const QString& text, const QString& name) {
    return RuntimeError(Kind::InvalidText,
                        TextForms::tr("%1の%2は数字ではありません。数字で入力してください。",
                                      "%1: the field's name; %2: the quoted text")
                            .arg(name, quoted(text)));
}

RuntimeError wrongWidth(const QString& text, const QString& name) {
    return RuntimeError(
        Kind::InvalidText,
        TextForms::tr("%1の%2は桁数が合いません。", "%1: the field's name; %2: the quoted text")
            .arg(name, quoted(text)));
}

// A year of more digits than four is out of range, not misshapen.
RuntimeError longYear(const QString& digits) {
    return RuntimeError(Kind::InvalidText,
                        TextForms::tr("年の%1は範囲外です。%2年から%3年までを指定してください。",
                                      "%1: the quoted year; %2 to %3: the years")
                            .arg(quoted(digits))
                            .arg(kFirstYear)
                            .arg(kLastYear));
}

// The value of a field of exactly `width` ASCII digits, or an error that names the field.
int field(const QString& text, int width, const QString& name) {
    // Stricter than numericDigits: blanks and full-width digits are refused here. The checks run
    // from empty to non-digit to width, so "" is reported as not entered, "1a" as not a number and
    // "9" for an hour as the wrong width. With widths of 2 and 4 toInt cannot overflow.
    bool digits = !text.isEmpty();
    for (QChar c : text) digits = digits && c >= u'0' && c <= u'9';
    if (text.isEmpty()) throw notEntered(name);
    if (!digits) throw notANumber(text, name);
    if (text.size() != width) throw wrongWidth(text, name);
    return text.toInt();
}

// Both ends belong to the range. The message uses %1 twice, and one arg call fills both places.
void checkRange(int value, int low, int high, const QString& name) {
    if (value < low || value > high)
        throw RuntimeError(
            Kind::InvalidText,
            TextForms::tr("%1の「%2」は範囲外です。%3から%4までの%1を指定してください。",
                          "%1: the field's name; %2: its value; %3 to %4: the range")
                .arg(name)
                .arg(value)
                .arg(low)
                .arg(high));
}

RuntimeError unknownPattern(const QString& pattern) {
    return RuntimeError(
        Kind::InvalidText,
        TextForms::tr("書式%1は使えません。", "%1: the quoted pattern").arg(quoted(pattern)));
}

// The width is a minimum: 5 at width 2 gives "05", and 12345 at width 4 stays whole.
QString pad(int value, int width) {
    return QStringLiteral("%1").arg(value, width, 10, QChar(u'0'));
}

}  // namespace

RuntimeError unsetDateTime() {
    return RuntimeError(Kind::InvalidText, TextForms::tr("日時が設定されていません。"));
}

ClockTime ParseClockTime(const QString& text) {
    const QStringList parts = text.split(u':');
    ClockTime t;
    // "09:05" splits into two parts and leaves the seconds at 0. Three parts pass only with the
    // blanks of the form below, so "09:05:07" is refused.
    if (parts.size() == 2) {
        t.hour = field(parts[0], 2, hourName());
        t.minute = field(parts[1], 2, minuteName());
    } else if (parts.size() == 3 && parts[1].startsWith(u' ') && parts[2].startsWith(u' ') &&
               parts[2].endsWith(u' ')) {
        // The "HH: MM: SS " form.
        t.hour = field(parts[0], 2, hourName());
        t.minute = field(parts[1].mid(1), 2, minuteName());
        // Drops the blank at either end: " 07 " has four characters, and the two from index 1 are
        // "07". A part that is one lone blank gives an empty text, which field reports as not
        // entered.
        t.second = field(parts[2].mid(1, parts[2].size() - 2), 2, secondName());
    } else {
        throw RuntimeError(
            Kind::InvalidText,
            TextForms::tr("時刻%1を読み取れません。「時:分」の形で指定してください。",
                          "%1: the quoted text")
                .arg(quoted(text)));
    }
    // The shape is settled by now, so "24:00" gets this far and is refused for its range.
    return checkedClockTime(t.hour, t.minute, t.second);
}

ClockDate ParseClockDate(const QString& text) {
    const QStringList parts = text.split(u'/');
    if (parts.size() != 3)
        throw RuntimeError(
            Kind::InvalidText,
            TextForms::tr("日付%1を読み取れません。「年/月/日」の形で指定してください。",
                          "%1: the quoted text")
                .arg(quoted(text)));
    // This must come before field, which would report five digits as a wrong width.
    if (parts[0].size() > 4 && numericDigits(parts[0])) throw longYear(parts[0]);
    const int year = field(parts[0], 4, yearName());
    const int month = field(parts[1], 2, monthName());
    const int day = field(parts[2], 2, dayName());
    return checkedClockDate(year, month, day);
}

ClockTime checkedClockTime(int hour, int minute, int second) {
    checkRange(hour, 0, 23, hourName());
    checkRange(minute, 0, 59, minuteName());
    checkRange(second, 0, 59, secondName());
    return {hour, minute, second};
}

ClockDate checkedClockDate(int year, int month, int day) {
    checkRange(year, kFirstYear, kLastYear, yearName());
    checkRange(month, 1, 12, monthName());
    // The month has to be checked first, since daysInMonth gives 0 for one outside 1 to 12. The
    // year matters for February, whose last day is 28 or 29.
    const int last = daysInMonth(year, month);
    if (day < 1 || day > last)
        throw RuntimeError(
            Kind::InvalidText,
            TextForms::tr("%1年%2月に%3日はありません。1日から%4日までを指定してください。",
                          "%1: year; %2: month; %3: the day asked for; %4: the last day")
                .arg(year)
                .arg(month)
                .arg(day)
                .arg(last));
    return {year, month, day};
}

// Takes loosely typed digits for one field: a full-width "０９" with blanks around it becomes "09",
// then "9", and returns 9. It limits the number of digits, not the value, so "99" passes for an
// hour; the range is left to checkedClockTime and checkedClockDate.
int clockFieldNumber(const QString& text, ClockField which) {
    struct Place {
        // A function instead of a text, so the name is translated at each call and follows the
        // current language.
        QString (*name)();
        int width;
    };
    // Indexed by the enumerator's value, so the rows must keep the order of ClockField.
    static constexpr Place kPlaces[] = {{yearName, 4}, {monthName, 2},  {dayName, 2},
                                        {hourName, 2}, {minuteName, 2}, {secondName, 2}};
    const Place& place = kPlaces[int(which)];
    CheckWholeNumber(text, place.name());
    // numericDigits has a value here because CheckWholeNumber has thrown for any text without one.
    const QString digits = withoutLeadingZeros(*numericDigits(text));
    if (digits.size() > place.width)
        throw which == ClockField::Year ? longYear(digits) : wrongWidth(digits, place.name());
    return digits.toInt();
}

void CheckWholeNumber(const QString& text, const QString& name) {
    // numericDigits gives nullopt for blank and for malformed texts alike, so the blank case is
    // told apart first to get its own message.
    if (text.trimmed().isEmpty()) throw notEntered(name);
    if (!numericDigits(text)) throw notANumber(text, name);
}

RealUsec EarliestSettableMoment() {
    // The kernel keeps the system clock at or past its monotonic clock (the time since start).
    timespec up{};
    ::clock_gettime(CLOCK_MONOTONIC, &up);
    // Everything is in microseconds: an uptime of 100 s and 5000 ns gives 100000000 + 5 +
    // 600000000 = 700000005. The result grows with the uptime, so a stored one goes out of date.
    return RealUsec(up.tv_sec) * 1'000'000 + up.tv_nsec / 1000 + kSetMarginUsec;
}

// Only the year is checked again here; the other fields are expected to have passed
// checkedClockDate and checkedClockTime.
RealUsec ResolveLocalMoment(const ClockDate& date, const ClockTime& time, int usec) {
    checkRange(date.year, kFirstYear, kLastYear, yearName());
    LocalFields f{date.year, date.month, date.day, time.hour, time.minute, time.second, usec};
    const std::optional<RealUsec> moment = fromLocal(f);
    const QString shown =
        QStringLiteral("%1/%2/%3 %4:%5")
            .arg(date.year)
            .arg(pad(date.month, 2), pad(date.day, 2), pad(time.hour, 2), pad(time.minute, 2));
    if (!moment)
        throw RuntimeError(
            Kind::InvalidText,
            TextForms::tr("%1 はこの地域の時間帯には存在しない時刻です"
                          "（夏時間の切り替えで飛ばされる時刻）。別の時刻を指定してください。",
                          "%1: the moment as YYYY/MM/DD HH:MM")
                .arg(shown));
    // A negative moment lies before 1970 UTC. The next check would refuse it too, but with the
    // explanation about uptime.
    if (*moment < 0)
        throw RuntimeError(Kind::InvalidText, TextForms::tr("%1 は時計が扱える範囲の外です。",
                                                            "%1: the moment as YYYY/MM/DD HH:MM")
                                                  .arg(shown));
    // The bound is read once, so the comparison and the message agree. Adding a minute less one
    // microsecond rounds up: 12:10:00.000001 is shown as 12:11, while exactly 12:10:00 stays
    // 12:10.
    if (const RealUsec earliest = EarliestSettableMoment(); *moment < earliest) {
        // Shown to the minute, rounded up, as the pickers take it.
        const LocalFields e = toLocal(earliest + 60'000'000 - 1);
        throw RuntimeError(
            Kind::InvalidText,
            TextForms::tr("%1 には時計を合わせられません。カーネルは、1970/01/01 00:00 UTC に"
                          "コンピューターが起動してからの時間を足した時刻より前には時計を"
                          "合わせません。%2 より後の時刻を指定してください。",
                          "%1: the moment as YYYY/MM/DD HH:MM; %2: the earliest one")
                .arg(shown,
                     QStringLiteral("%1/%2/%3 %4:%5")
                         .arg(e.year)
                         .arg(pad(e.month, 2), pad(e.day, 2), pad(e.hour, 2), pad(e.minute, 2))));
    }
    return *moment;
}

QString FormatValue(const DateTime& value, const QString& pattern) {
    if (!value.isSet()) throw unsetDateTime();
    LocalFields f;
    if (value.isTimeOnly()) {
        // A bare time counts from midnight and must not pass through toLocal, which would shift it
        // by the zone. 32700000000 microseconds are 32700 s: 9 hours, 545 % 60 = 5 minutes and 0
        // seconds.
        const std::int64_t secs = value.usec() / 1'000'000;
        f.hour = int(secs / 3600 % 24);
        f.minute = int(secs / 60 % 60);
        f.second = int(secs % 60);
    } else {
        f = toLocal(value.usec());
    }
    QString out;
    // Tells the two meanings of MM apart. In "YYYY/MM/DD HH:MM" the first follows YYYY and is the
    // month; the second follows HH and is the minute.
    bool afterHour = false;
    for (qsizetype i = 0; i < pattern.size();) {
        const QStringView rest = QStringView(pattern).mid(i);
        if (rest.startsWith(u"YYYY")) {
            if (value.isTimeOnly())
                throw RuntimeError(Kind::InvalidText,
                                   TextForms::tr("時刻だけの値に日付はありません。"));
            out += pad(f.year, 4);
            i += 4;
            afterHour = false;
        } else if (rest.startsWith(u"MM")) {
            out += pad(afterHour ? f.minute : f.month, 2);
            i += 2;
            afterHour = false;
        } else if (rest.startsWith(u"DD")) {
            out += pad(f.day, 2);
            i += 2;
            afterHour = false;
        } else if (rest.startsWith(u"HH")) {
            out += pad(f.hour, 2);
            i += 2;
            afterHour = true;
        } else if (rest.startsWith(u"SS")) {
            out += pad(f.second, 2);
            i += 2;
            afterHour = false;
        } else {
            // afterHour is left alone here, so the colon between HH and MM does not turn the
            // minute into a month.
            out += pattern[i];
            ++i;
        }
    }
    return out;
}

QString FormatValue(long long value, const QString& pattern) {
    if (pattern == u"#0") return QString::number(value);
    // The pattern's length is the number of digits, and the minus sign is not counted in it: -5
    // under "0000" gives "-0005".
    if (pattern == u"00" || pattern == u"0000") {
        const int width = int(pattern.size());
        return value < 0 ? QStringLiteral("-") + pad(int(-value), width) : pad(int(value), width);
    }
    throw unknownPattern(pattern);
}

QString FormatValue(const QString& text, const QString& pattern) {
    // The pattern is checked before the text, so an unknown one is refused even when the text
    // would have come back unchanged.
    if (pattern != u"00" && pattern != u"0000" && pattern != u"#0") throw unknownPattern(pattern);
    const std::optional<QString> digits = numericDigits(text);
    if (!digits) return text;
    // Works on characters, so a long number cannot overflow and is never cut. "007" under "00"
    // becomes "7" and then "07"; under "#0" it stays "7".
    QString number = withoutLeadingZeros(*digits);
    const int width = pattern == u"#0" ? 1 : int(pattern.size());
    while (number.size() < width) number.prepend(u'0');
    return number;
}

// Walks the format in runs of one repeated character. "M/d/yy h:mm AP" turns yy into yyyy and h
// into H, drops A and then P, and chops the blank left at the end: "M/d/yyyy H:mm". The seconds go
// in last, giving "M/d/yyyy H:mm:ss".
QString WholeDateTimeFormat(const QString& format) {
    QString out;
    out.reserve(format.size() + 4);
    bool seconds = false;
    qsizetype afterMinutes = -1;  // where the minutes end in `out`
    QChar minuteSeparator = u':';
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format[i];
        if (c == u'\'') {
            // Quoted text, '' for a quote itself, stays as it is.
            const qsizetype end = format.indexOf(u'\'', i + 1);
            // A quote that is never closed takes the rest of the format with it, which also ends
            // the loop.
            const qsizetype stop = end < 0 ? format.size() : end + 1;
            out += QStringView(format).mid(i, stop - i);
            i = stop;
            continue;
        }
        qsizetype run = 1;
        while (i + run < format.size() && format[i + run] == c) ++run;
        // The whole run is replaced at once, so "y", "yy" and "yyyy" each give a single four-digit
        // year.
        if (c == u'y') {
            out += QStringLiteral("yyyy");
        } else if (c == u'A' || c == u'a' ||
                   ((c == u'P' || c == u'p') && run == 1 && i > 0 &&
                    (format[i - 1] == u'A' || format[i - 1] == u'a'))) {
            // The hours run through the day: no AM/PM marker, and no blank left where it stood
            // (the one after it, else the one before it at the end of the format).
            if (i + run < format.size() && format[i + run] == u' ')
                ++run;
            else if (i + run == format.size() && out.endsWith(u' '))
                out.chop(1);
        } else if (c == u'h') {
            out += QString(run, u'H');
        } else {
            if (c == u'm') {
                // The character before the minutes is reused for the seconds, so "H.mm" becomes
                // "H.mm.ss". After a letter or a closing quote there is no separator to copy, and
                // the colon stays.
                if (i > 0 && !format[i - 1].isLetter() && format[i - 1] != u'\'')
                    minuteSeparator = format[i - 1];
                // The run is appended further down, so its length is added to reach the position
                // behind it.
                afterMinutes = out.size() + run;
            }
            if (c == u's') seconds = true;
            out += QStringView(format).mid(i, run);
        }
        i += run;
    }
    // Decided after the loop because seconds may stand anywhere in the format. A format without
    // minutes gets none.
    if (!seconds && afterMinutes >= 0)
        out.insert(afterMinutes, minuteSeparator + QStringLiteral("ss"));
    return out;
}

QString DateTimeText(const DateTime& value) {
    if (!value.isSet()) return {};
    // Removing the blanks from that pattern leaves "09:05:07".
    if (value.isTimeOnly()) return FormatValue(value, QStringLiteral("HH: MM: SS ")).remove(u' ');
    // The live displays ask for it at every tick: the format is made once for each locale.
    thread_local QLocale formatLocale = QLocale::c();
    thread_local QString format;
    const QLocale locale;
    // The empty test covers the first call, when the default locale may equal the initial C locale
    // and the comparison alone would leave the format unset.
    if (format.isEmpty() || locale != formatLocale) {
        formatLocale = locale;
        format = WholeDateTimeFormat(locale.dateTimeFormat(QLocale::ShortFormat));
    }
    const LocalFields f = toLocal(value.usec());
    // The fields are local already: formatted as they stand, with no time zone in between.
    const QDateTime fields(QDate(f.year, f.month, f.day), QTime(f.hour, f.minute, f.second),
                           Qt::UTC);
    return locale.toString(fields, format);
}

float TextToNumber(const QString& text) {
    const QString t = text.trimmed();
    bool ok = false;
    const float value = QLocale::c().toFloat(t, &ok);
    // toFloat accepts "inf" and "nan" as numbers, so a successful conversion still has to be
    // tested for being finite.
    if (t.isEmpty() || !ok || !std::isfinite(value))
        throw RuntimeError(
            Kind::InvalidText,
            TextForms::tr("%1は数値ではありません。", "%1: the quoted text").arg(quoted(text)));
    return value;
}

QString NumberToText(float value) {
    if (!std::isfinite(value))
        throw RuntimeError(Kind::InvalidText, TextForms::tr("有限の数値ではありません。"));
    // The shortest plain decimal that reads back as the same single-precision number.
    char buffer[64];
    // The largest float has 39 digits before the point and the smallest take about fifty
    // characters, so the buffer holds any finite value and the error code needs no test. 0.1f
    // gives "0.1". No terminating zero is written, so the length comes from result.ptr.
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

}  // namespace jikuvane

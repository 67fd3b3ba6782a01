#pragma once

// Text forms of dates and numbers: the clock texts the setters take, the texts of values under a
// pattern, the locale's date-and-time text, and numbers as text. A text that cannot be taken
// raises RuntimeError of kind InvalidText.

#include "platform/clock/datetime.h"
#include "platform/error.h"

#include <QString>

namespace jikuvane {

// Fields of the clock texts, after validation.
struct ClockTime {
    int hour = 0, minute = 0, second = 0;
};
struct ClockDate {
    int year = 0, month = 0, day = 0;
};

// Validation behind the setters, for callers that check texts before touching the clock.
ClockTime ParseClockTime(const QString& text);
ClockDate ParseClockDate(const QString& text);
// The checks of ParseClockTime and ParseClockDate on the fields' numbers: each field in its
// range (the year kFirstYear..kLastYear), the day one of its month.
ClockTime checkedClockTime(int hour, int minute, int second = 0);
ClockDate checkedClockDate(int year, int month, int day);
// The fields of the clock texts.
enum class ClockField { Year, Month, Day, Hour, Minute, Second };
// The number that a whole-number text (see CheckWholeNumber) gives `field`; refused, as the
// clock texts refuse it, where it has more digits than the field's place there (four for the
// year, two for the others), leading zeros not counted.
int clockFieldNumber(const QString& text, ClockField field);
// Refuses a text that is not a whole number: ASCII or full-width digits, blanks (also the
// ideographic space) around them allowed, nothing else. `name` names the field in the message
// ("年", "分").
void CheckWholeNumber(const QString& text, const QString& name);
// The first moment that the clock can be set to: the kernel refuses every moment before its
// monotonic clock (1970-01-01 00:00 UTC plus the time since the computer started), and a
// change reaches the kernel only after time sync is off and an authorisation came, so the
// moment must still be settable kSetMarginUsec later.
inline constexpr RealUsec kSetMarginUsec = 10LL * 60 * 1'000'000;
RealUsec EarliestSettableMoment();
// The moment the local fields name; refuses a moment outside kFirstYear..kLastYear, one that
// does not exist in the local time zone and one before EarliestSettableMoment(). In a fall-back
// overlap (an hour that happens twice) the first of the two moments.
RealUsec ResolveLocalMoment(const ClockDate& date, const ClockTime& time, int usec = 0);

// Text of a value under a pattern. On a DateTime: "YYYY", "MM" (month, or minute after "HH"),
// "DD", "HH" (00-23), "SS"; other characters stay. On a number: "#0". On a numeric text
// (ASCII or full-width digits, blanks around them allowed): "00", "0000" pad with zeros; any
// other text comes back unchanged.
QString FormatValue(const DateTime& value, const QString& pattern);
QString FormatValue(long long value, const QString& pattern);
QString FormatValue(const QString& text, const QString& pattern);

// The refusal of a service that is given an unset DateTime.
RuntimeError unsetDateTime();

// The locale's short date-and-time text in its order, always with a four-digit year, the hours
// of the whole day and the seconds ("2001/10/13 9:05:00" in Japanese, "10/13/2001 9:05:00" in
// American English); empty for an unset value. A bare time of day shows as "HH:MM:SS".
QString DateTimeText(const DateTime& value);
// A QLocale date-and-time format with every year four digits long, the hours 0 to 23 without an
// AM/PM marker and, where it shows the minutes but no seconds, the seconds after the minutes
// (with the minutes' separator).
QString WholeDateTimeFormat(const QString& format);

float TextToNumber(const QString& text);
QString NumberToText(float value);

}  // namespace jikuvane

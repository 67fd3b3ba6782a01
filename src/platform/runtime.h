#pragma once

// The runtime services the event handlers call. Each runs on the user-interface thread and
// returns before its caller goes on; a service that fails raises RuntimeError.

#include "platform/clock.h"
#include "platform/error.h"

#include <QColor>
#include <QString>
#include <functional>

namespace jikuvane {

// A calendar date with a time of day on the system clock, kept to the microsecond (texts show
// whole seconds). It may be unset, and it may be a bare time of day (GetTimeOfDay).
class DateTime {
public:
    DateTime() = default;  // unset
    static DateTime at(RealUsec moment) { return DateTime(moment, false); }
    static DateTime timeOfDay(std::int64_t usecSinceMidnight) {
        return DateTime(usecSinceMidnight, true);
    }

    bool isSet() const { return set_; }
    bool isTimeOnly() const { return timeOnly_; }
    // Microseconds since the epoch, or since local midnight for a bare time of day.
    RealUsec usec() const { return usec_; }

    // A DateTime minus a DateTime: a duration in days with fraction.
    friend double operator-(const DateTime& a, const DateTime& b) {
        return double(a.usec_ - b.usec_) / 86'400e6;
    }
    // A DateTime minus a duration in days.
    DateTime minusDays(double days) const {
        return DateTime(usec_ - std::int64_t(days * 86'400e6), timeOnly_);
    }
    friend bool operator==(const DateTime&, const DateTime&) = default;

private:
    DateTime(std::int64_t usec, bool timeOnly) : usec_(usec), set_(true), timeOnly_(timeOnly) {}
    RealUsec usec_ = 0;
    bool set_ = false;
    bool timeOnly_ = false;
};

// Fields of the clock texts, after validation.
struct ClockTime {
    int hour = 0, minute = 0, second = 0;
};
struct ClockDate {
    int year = 0, month = 0, day = 0;
};

// The years the clock is set to: the kernel takes no moment before 1970, and timedated and
// the kernel limits lie beyond 2099.
inline constexpr int kFirstYear = 1970;
inline constexpr int kLastYear = 2099;

DateTime GetNow();
DateTime GetTimeOfDay();
int MinuteOf(const DateTime& value);

// Takes "HH:MM" (seconds zero) or the output of "HH: MM: SS "; sets the time of day and keeps
// the date.
void SetClockTime(const QString& text);
// Takes "YYYY/MM/DD"; sets the date and keeps the time of day.
void SetClockDate(const QString& text);
// Sets date, time and fraction of a second in one step.
void SetClockMoment(const DateTime& moment);

// Validation behind the setters, for callers that check texts before touching the clock.
ClockTime ParseClockTime(const QString& text);
ClockDate ParseClockDate(const QString& text);
// Refuses a text that is not a whole number: ASCII or full-width digits, blanks (also the
// ideographic space) around them allowed, nothing else. `name` names the field in the message
// ("年", "分").
void CheckWholeNumber(const QString& text, const QString& name);
// The moment the local fields name; refuses a moment outside kFirstYear..kLastYear or one
// that does not exist in the local time zone.
RealUsec ResolveLocalMoment(const ClockDate& date, const ClockTime& time, int usec = 0);

// Text of a value under a pattern. On a DateTime: "YYYY", "MM" (month, or minute after "HH"),
// "DD", "HH" (00-23), "SS"; other characters stay. On a number: "#0". On a numeric text
// (ASCII or full-width digits, blanks around them allowed): "00", "0000" pad with zeros; any
// other text comes back unchanged.
QString FormatValue(const DateTime& value, const QString& pattern);
QString FormatValue(long long value, const QString& pattern);
QString FormatValue(const QString& text, const QString& pattern);

// The locale's short date and the time of day with seconds; empty for an unset value.
QString DateTimeText(const DateTime& value);

float TextToNumber(const QString& text);
QString NumberToText(float value);

QString GetSetting(const QString& application, const QString& section, const QString& key);
void SaveSetting(const QString& application, const QString& section, const QString& key,
                 const QString& value);

QColor PaletteColor(int index);

// A clock set that the program stopped waiting for (no answer within its wait bound, an
// authorisation dialog still open) and that was answered afterwards; `applied`: it was carried
// out. The clock backend reports it here; the travel controller installs the handler.
void ClockAnsweredLate(bool applied);
std::function<void(bool)> SetClockAnsweredLateHandler(std::function<void(bool)> handler);

// Ends the program at once. The window installs what that means for it (stop its timer, leave
// the event loop); tests install a recorder.
void EndProgram();
std::function<void()> SetEndProgramHandler(std::function<void()> handler);

}  // namespace jikuvane

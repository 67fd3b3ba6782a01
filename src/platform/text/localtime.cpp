/*
 * Converts between microseconds since 1970 UTC and local calendar fields with the C library's zone
 * rules, and answers calendar questions. toLocal floors to whole seconds first; fromLocal searches
 * for the second that reads back as the same fields, then adds the microseconds.
 */
#include "platform/text/localtime.h"

#include <ctime>

namespace jikuvane {

namespace {
// Rounds down where C++ division rounds towards zero. For -1 microsecond the quotient 0 becomes
// -1, so toLocal gets second -1 and usec 999999, never a negative fraction.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}
}  // namespace

LocalFields toLocal(RealUsec moment) {
    const std::int64_t secs = floorDiv(moment, 1'000'000);
    const time_t t = time_t(secs);
    tm parts{};
    ::localtime_r(&t, &parts);
    LocalFields f;
    f.year = parts.tm_year + 1900;
    f.month = parts.tm_mon + 1;
    f.day = parts.tm_mday;
    f.hour = parts.tm_hour;
    f.minute = parts.tm_min;
    f.second = parts.tm_sec;
    f.usec = int(moment - secs * 1'000'000);
    return f;
}

std::optional<RealUsec> fromLocal(const LocalFields& f) {
    // mktime normalises fields and guesses at DST; try both DST settings and keep only the
    // results that read back as the very fields asked for.
    std::optional<time_t> best;
    // Summer noon tried with DST off comes back as 13:00 where DST adds an hour, so that try is
    // dropped. In an overlap both tries pass and the smaller wins.
    for (int dst : {0, 1}) {
        tm parts{};
        parts.tm_year = f.year - 1900;
        parts.tm_mon = f.month - 1;
        parts.tm_mday = f.day;
        parts.tm_hour = f.hour;
        parts.tm_min = f.minute;
        parts.tm_sec = f.second;
        parts.tm_isdst = dst;
        const time_t t = ::mktime(&parts);
        if (t == time_t(-1) && !(parts.tm_year == 69 && parts.tm_mday == 31)) continue;
        tm back{};
        ::localtime_r(&t, &back);
        if (back.tm_year != f.year - 1900 || back.tm_mon != f.month - 1 || back.tm_mday != f.day ||
            back.tm_hour != f.hour || back.tm_min != f.minute || back.tm_sec != f.second)
            continue;
        if (!best || t < *best) best = t;
    }
    if (!best) return std::nullopt;
    return RealUsec(*best) * 1'000'000 + f.usec;
}

bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Returning 0 leaves no valid day and keeps the index within the table.
    if (month < 1 || month > 12) return 0;
    return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

}  // namespace jikuvane

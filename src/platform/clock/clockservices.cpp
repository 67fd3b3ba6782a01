/*
 * Turns texts and DateTime values into moments for the installed clock backend, and its readings
 * back into DateTime. The setters for time and date each fill in the other half from the current
 * local time. They fix the target before awaiting the backend, so time spent waiting there is not
 * added.
 */
#include "platform/clock/clockservices.h"

#include "platform/error.h"
#include "platform/text/localtime.h"
#include "platform/text/textforms.h"

#include <QCoreApplication>

namespace jikuvane {

using Kind = RuntimeError::Kind;

struct ClockServices {
    Q_DECLARE_TR_FUNCTIONS(jikuvane::ClockServices)
};

DateTime GetNow() { return DateTime::at(clock().realtime()); }

DateTime GetTimeOfDay() {
    const LocalFields f = toLocal(clock().realtime());
    return DateTime::timeOfDay(
        (std::int64_t(f.hour) * 3600 + f.minute * 60 + f.second) * 1'000'000 + f.usec);
}

// A bare time of day needs no zone conversion: 09:05:30 is 32,730,000,000 µs, which gives 545
// whole minutes, and 545 % 60 is 5.
int MinuteOf(const DateTime& value) {
    if (!value.isSet()) throw unsetDateTime();
    if (value.isTimeOnly()) return int((value.usec() / 60'000'000) % 60);
    return toLocal(value.usec()).minute;
}

Task<void> SetClockTime(QString text) {
    const ClockTime t = ParseClockTime(text);
    const LocalFields now = toLocal(clock().realtime());
    const RealUsec target = ResolveLocalMoment({now.year, now.month, now.day}, t);
    co_await clock().setRealtime(target);
}

Task<void> SetClockDate(QString text) {
    const ClockDate d = ParseClockDate(text);
    const LocalFields now = toLocal(clock().realtime());
    const RealUsec target = ResolveLocalMoment(d, {now.hour, now.minute, now.second}, now.usec);
    co_await clock().setRealtime(target);
}

Task<void> SetClockMoment(DateTime moment) {
    // A bare time counts from midnight, so as a moment it would land on 1970-01-01.
    if (!moment.isSet() || moment.isTimeOnly())
        throw RuntimeError(Kind::InvalidText, ClockServices::tr("戻す日時がありません。"));
    co_await clock().setRealtime(moment.usec());
}

}  // namespace jikuvane

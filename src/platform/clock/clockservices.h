#pragma once

// Reading and setting the system clock in the terms of the event handlers, on the clock backend
// that clock() gives.

#include "platform/clock/datetime.h"
#include "platform/task.h"

#include <QString>

namespace jikuvane {

DateTime GetNow();
DateTime GetTimeOfDay();
int MinuteOf(const DateTime& value);

// Takes "HH:MM" (seconds zero) or the output of "HH: MM: SS "; sets the time of day and keeps
// the date.
Task<void> SetClockTime(QString text);
// Takes "YYYY/MM/DD"; sets the date and keeps the time of day.
Task<void> SetClockDate(QString text);
// Sets date, time and fraction of a second in one step.
Task<void> SetClockMoment(DateTime moment);

}  // namespace jikuvane

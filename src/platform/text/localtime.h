#pragma once

#include "platform/clock/clockbackend.h"

#include <optional>

namespace jikuvane {

// A moment broken into local calendar fields (the TZ of the process).
struct LocalFields {
    int year = 0;  // full year, e.g. 2001
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int usec = 0;
};

LocalFields toLocal(RealUsec moment);

// The moment that has these local fields. In a fall-back overlap (the hour that happens twice)
// the earlier moment; nullopt for a moment that does not exist in the local zone (the
// spring-forward gap).
std::optional<RealUsec> fromLocal(const LocalFields& fields);

bool isLeapYear(int year);
int daysInMonth(int year, int month);

}  // namespace jikuvane

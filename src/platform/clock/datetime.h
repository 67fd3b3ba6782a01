#pragma once

#include "platform/clock/clockbackend.h"

#include <cstdint>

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
    friend bool operator==(const DateTime&, const DateTime&) = default;

  private:
    DateTime(std::int64_t usec, bool timeOnly) : usec_(usec), set_(true), timeOnly_(timeOnly) {}
    RealUsec usec_ = 0;
    bool set_ = false;
    bool timeOnly_ = false;
};

// The years the clock is set to: the kernel takes no moment before 1970, and timedated and
// the kernel limits lie beyond 2099.
inline constexpr int kFirstYear = 1970;
inline constexpr int kLastYear = 2099;

}  // namespace jikuvane

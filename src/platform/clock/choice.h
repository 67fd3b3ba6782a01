#pragma once

#include "platform/clock/clockbackend.h"

#include <memory>

namespace jikuvane {

// The clock backend for this process, chosen in one place:
// - an effective CAP_SYS_TIME (root, or a binary given it with setcap): DirectClock, which sets
//   the clock with clock_settime and suspends automatic time sync through timedated when
//   timedated is on the system bus and can tell whether time sync is on;
// - otherwise systemd-timedated on the system bus (running or activatable): TimedatedClock,
//   polkit asking the user;
// - neither: UnavailableClock, which reads the clock and refuses every change with a message
//   that says what is missing and how to get the right.
// DBUS_SYSTEM_BUS_ADDRESS names another system bus (tests use a private one).
std::unique_ptr<ClockBackend> makeClockBackend();

// Whether this process has CAP_SYS_TIME in its effective set. (Inside a user namespace of its
// own it may have it there and the kernel still refuses: SystemClock reports that as NoRight.)
bool hasEffectiveCapSysTime();

}  // namespace jikuvane

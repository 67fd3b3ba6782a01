#pragma once

#include "platform/clock/clockbackend.h"

#include <functional>
#include <memory>

namespace jikuvane {

class Timedated;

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

// Who sets the system clock.
enum class ClockSetter {
    Kernel,     // clock_settime, with CAP_SYS_TIME (DirectClock)
    Timedated,  // systemd-timedated on the system bus, polkit asking (TimedatedClock)
    Nobody,     // the clock is read, every change refused (UnavailableClock)
};

// The facts the choice rests on. Each is asked only when the choice depends on it, and at most
// once: the last two are D-Bus calls, and reading time sync may start timedated.
struct ClockFacts {
    std::function<bool()> hasCapSysTime;       // CAP_SYS_TIME in the effective set
    std::function<bool()> timedatedReachable;  // timedated on the bus, running or activatable
    std::function<bool()> timeSyncReadable;    // timedated can tell whether time sync is on
};

// The kernel where the process has CAP_SYS_TIME, else timedated where it is reachable, else
// nobody. Asks whether timedated is reachable only without the capability.
ClockSetter chooseSetter(const ClockFacts& facts);

// Whether a journey with `setter` suspends automatic time sync through timedated: always with
// timedated (which refuses, saying why, where it cannot); with the kernel where timedated is
// reachable and can tell whether time sync is on (asked at each change: timedated may come and
// go); never without a setter.
bool suspendsTimeSync(ClockSetter setter, const ClockFacts& facts);

// The facts of this process, timedated's as `timedated` answers them.
ClockFacts clockFacts(Timedated& timedated);

// Whether this process has CAP_SYS_TIME in its effective set. (Inside a user namespace of its
// own it may have it there and the kernel still refuses: SystemClock reports that as NoRight.)
bool hasEffectiveCapSysTime();

}  // namespace jikuvane

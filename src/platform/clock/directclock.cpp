#include "platform/clock/directclock.h"

#include "platform/clock/choice.h"
#include "platform/logging.h"

namespace jikuvane {

DirectClock::DirectClock(QDBusConnection bus, TimeSync::Timing timing, Timedated::Timeouts timeouts)
    : TimeSyncClock(std::move(bus), timeouts, timing) {}

Task<bool> DirectClock::managesTimeSync() {
    // suspendsTimeSync(ClockSetter::Kernel, ...), with the last fact read without waiting here.
    if (!timedated_.reachable()) co_return false;
    const bool knows = co_await timedated_.knowsTimeSync();
    co_return knows;
}

Task<bool> DirectClock::timeSyncIsOn() {
    const bool manages = co_await managesTimeSync();
    if (!manages) co_return false;
    const bool on = co_await timedated_.ntp();
    co_return on;
}

Task<void> DirectClock::prepareChange() {
    // Without timedated, or with one that cannot tell whether time sync is on because no
    // service manager runs, the clock is set here and time sync left alone: timedated could
    // not switch it either.
    const bool manages = co_await managesTimeSync();
    if (!manages) {
        sync_.setWasOn(false);
        co_return;
    }
    const bool stopped = co_await sync_.suspend();
    if (stopped) co_return;
    // The clock would be set, and a time sync daemon still running would pull it back.
    try {
        co_await sync_.resumeAfterAbandon();
    } catch (const RuntimeError&) {
        // The refusal below is what the user needs to know.
        logIgnored(lcClock(), QStringLiteral("Turning time sync back on after it did not stop "
                                             "failed"));
    }
    throw sync_.didNotStop(QStringLiteral("%1 property NTP still true").arg(kTimedatedInterface));
}

}  // namespace jikuvane

/*
 * Settles which backend sets the clock for this process, from its capability set and from what
 * answers on the system bus. makeClockBackend wraps the questions as callbacks through clockFacts
 * and hands them to chooseSetter, whose order of tests decides which are asked at all. When
 * neither way is open, the findings travel as details into the backend that refuses changes.
 */
#include "platform/clock/choice.h"

#include "platform/capabilities.h"
#include "platform/clock/directclock.h"
#include "platform/clock/timedatedclock.h"
#include "platform/clock/unavailableclock.h"
#include "platform/timedated/timedated.h"

namespace jikuvane {

bool hasEffectiveCapSysTime() {
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    // CAP_SYS_TIME is capability 25, so its flag is bit 25 of word 0. A failed read counts as not
    // having it.
    return readCapabilities(data) &&
           hasCapability(data[CAP_TO_INDEX(CAP_SYS_TIME)].effective, CAP_SYS_TIME);
}

ClockSetter chooseSetter(const ClockFacts& facts) {
    if (facts.hasCapSysTime()) return ClockSetter::Kernel;
    if (facts.timedatedReachable()) return ClockSetter::Timedated;
    return ClockSetter::Nobody;
}

bool suspendsTimeSync(ClockSetter setter, const ClockFacts& facts) {
    switch (setter) {
        // Reachability comes first: when it is false, the && skips the time sync read.
        case ClockSetter::Kernel:
            // Time sync left alone where timedated could not switch it either.
            return facts.timedatedReachable() && facts.timeSyncReadable();
        case ClockSetter::Timedated:
            return true;
        case ClockSetter::Nobody:
            return false;
    }
    return false;
}

// The lambdas hold `timedated` by reference, so it must outlive the returned facts.
ClockFacts clockFacts(Timedated& timedated) {
    // Asked at start-up, before anything else runs: the read waits here for its answer.
    return {hasEffectiveCapSysTime, [&timedated] { return timedated.reachable(); },
            [&timedated] { return runToEnd(timedated.knowsTimeSync()); }};
}

std::unique_ptr<ClockBackend> makeClockBackend() {
    QDBusConnection bus = QDBusConnection::systemBus();
    Timedated timedated(bus);
    // Here the facts are a temporary, gone before `timedated` is.
    switch (chooseSetter(clockFacts(timedated))) {
        case ClockSetter::Kernel:
            return std::make_unique<DirectClock>(bus);
        case ClockSetter::Timedated:
            return std::make_unique<TimedatedClock>(bus);
        case ClockSetter::Nobody:
            break;
    }
    const QString busState = bus.isConnected()
                                 ? QStringLiteral("system bus: %1 neither running nor activatable")
                                       .arg(kTimedatedService)
                                 : QStringLiteral("system bus: not connected (%1: %2)")
                                       .arg(bus.lastError().name(), bus.lastError().message());
    return std::make_unique<UnavailableClock>(
        QStringLiteral("no CAP_SYS_TIME in the effective set; ") + busState);
}

}  // namespace jikuvane

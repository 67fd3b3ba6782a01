#include "platform/clock/choice.h"

#include "platform/clock/directclock.h"
#include "platform/clock/timedatedclock.h"
#include "platform/clock/unavailableclock.h"
#include "platform/timedated/timedated.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace jikuvane {

bool hasEffectiveCapSysTime() {
    __user_cap_header_struct header{};
    header.version = _LINUX_CAPABILITY_VERSION_3;
    header.pid = 0;
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (::syscall(SYS_capget, &header, data) != 0) return false;
    return (data[CAP_TO_INDEX(CAP_SYS_TIME)].effective & CAP_TO_MASK(CAP_SYS_TIME)) != 0;
}

std::unique_ptr<ClockBackend> makeClockBackend() {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (hasEffectiveCapSysTime()) return std::make_unique<DirectClock>(bus);
    if (Timedated::reachable(bus)) return std::make_unique<TimedatedClock>(bus);
    const QString busState = bus.isConnected()
                                 ? QStringLiteral("system bus: %1 neither running nor activatable")
                                       .arg(kTimedatedService)
                                 : QStringLiteral("system bus: not connected (%1: %2)")
                                       .arg(bus.lastError().name(), bus.lastError().message());
    return std::make_unique<UnavailableClock>(
        QStringLiteral("no CAP_SYS_TIME in the effective set; ") + busState);
}

}  // namespace jikuvane

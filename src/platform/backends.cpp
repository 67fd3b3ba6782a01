#include "platform/backends.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace jikuvane {

using Kind = RuntimeError::Kind;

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

DirectClock::DirectClock(QDBusConnection bus, TimeSync::Timing timing, Timedated::Timeouts timeouts)
    : timedated_(std::move(bus), timeouts), sync_(timedated_, timing) {}

void DirectClock::prepareChange() {
    // Without timedated, or with one that cannot tell whether time sync is on because no
    // service manager runs, the clock is set here and time sync left alone: timedated could
    // not switch it either.
    if (!managesTimeSync()) {
        sync_.setWasOn(false);
        return;
    }
    if (sync_.suspend()) return;
    // The clock would be set, and a time sync daemon still running would pull it back.
    try {
        sync_.resumeAfterAbandon();
    } catch (const RuntimeError&) {
        // The refusal below is what the user needs to know.
    }
    throw RuntimeError(
        Kind::TimeSync,
        QStringLiteral("自動時刻合わせを止めましたが、%1 秒待っても止まらなかったため、"
                       "時計を変更しませんでした。しばらく待ってから、もう一度試して"
                       "ください。")
            .arg(sync_.settleMs() / 1000.0),
        QStringLiteral("%1 property NTP still true").arg(kTimedatedInterface));
}

void DirectClock::changeAbandoned() { sync_.resumeAfterAbandon(); }

void DirectClock::finishRestore() { sync_.resumeAfterRestore(); }

UnavailableClock::UnavailableClock(QString details) : details_(std::move(details)) {}

RuntimeError UnavailableClock::refusal() const {
    return RuntimeError(Kind::Unavailable,
                        QStringLiteral("この環境ではシステムの時計を変更できません。システムバスに "
                                       "systemd-timedated（org.freedesktop.timedate1）も"
                                       "見つかりません。\n") +
                            noRightHelp(),
                        details_);
}

void UnavailableClock::setRealtime(RealUsec) { throw refusal(); }

void UnavailableClock::setRealtimeTracking(const std::function<RealUsec()>&) { throw refusal(); }

void UnavailableClock::prepareChange() { throw refusal(); }

}  // namespace jikuvane

#include "platform/clock/unavailableclock.h"

namespace jikuvane {

using Kind = RuntimeError::Kind;

UnavailableClock::UnavailableClock(QString details) : details_(std::move(details)) {}

RuntimeError UnavailableClock::refusal() const {
    return RuntimeError(
        Kind::Unavailable,
        SystemClock::tr("この環境ではシステムの時計を変更できません。システムバスに "
                        "systemd-timedated（org.freedesktop.timedate1）も"
                        "見つかりません。") +
            u'\n' + noRightHelp(),
        details_);
}

void UnavailableClock::setRealtime(RealUsec) { throw refusal(); }

void UnavailableClock::setRealtimeTracking(const std::function<RealUsec()>&) { throw refusal(); }

void UnavailableClock::prepareChange() { throw refusal(); }

}  // namespace jikuvane

/*
 * Each set and prepareChange() throws what refusal() builds, with the details given at
 * construction, so a change is refused at whichever of them comes first.
 */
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

Task<void> UnavailableClock::setRealtime(RealUsec) {
    throw refusal();
    // Never reached, but it makes this function a coroutine: without it the throw would leave the
    // call itself, before any Task existed.
    co_return;
}

Task<void> UnavailableClock::setRealtimeTracking(std::function<RealUsec()>) {
    throw refusal();
    co_return;
}

Task<void> UnavailableClock::setRealtimeAheadOfElapsed(std::int64_t, std::function<RealUsec()>) {
    throw refusal();
    co_return;
}

Task<void> UnavailableClock::prepareChange() {
    throw refusal();
    co_return;
}

}  // namespace jikuvane

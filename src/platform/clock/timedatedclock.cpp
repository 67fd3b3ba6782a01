#include "platform/clock/timedatedclock.h"

#include "platform/logging.h"

namespace jikuvane {

TimedatedClock::TimedatedClock(QDBusConnection bus) : TimedatedClock(std::move(bus), Options{}) {}

TimedatedClock::TimedatedClock(QDBusConnection bus, Options options)
    : TimeSyncClock(std::move(bus), options.timeouts, options.timing),
      reader_(std::move(options.reader)) {
    connect(&timedated_, &Timedated::answeredLate, this, &TimedatedClock::timedatedAnsweredLate);
}

void TimedatedClock::timedatedAnsweredLate(const QString& method, bool applied) {
    if (method != QLatin1String("SetTime")) return;
    // The journey reads the clock against its estimate.
    Q_EMIT answeredLate(applied);
    if (!std::exchange(resumeWhenAnswered_, false) || applied) return;
    start(sync_.resumeAfterAbandon(), [](std::exception_ptr failure) {
        if (!failure) return;
        // It stays off; the next journey starts from what it is then.
        logIgnored(lcClock(), QStringLiteral("Turning time sync back on after a set given up on "
                                             "that never landed failed"));
    });
}

RealUsec TimedatedClock::realtime() const { return reader_ ? reader_() : SystemClock::realtime(); }

std::int64_t TimedatedClock::realtimeNs() const {
    return reader_ ? reader_() * 1000 : SystemClock::realtimeNs();
}

Task<void> TimedatedClock::setTime(std::function<std::int64_t()> value, bool relative) {
    QDBusMessage refused;
    for (;;) {
        const bool set = co_await timedated_.setTime(value(), relative, &refused);
        if (set) break;
        if (sync_.settling()) {
            co_await sync_.pause();
            continue;
        }
        if (!sync_.wasOn())
            throw Timedated::refusal(refused, Timedated::Action::SetTime, QStringLiteral("SetTime"),
                                     0);
        throw sync_.didNotStop(Timedated::describe(refused, QStringLiteral("SetTime")));
    }
}

Task<void> TimedatedClock::setRealtime(RealUsec target) {
    // The picked moment is a fixed point: the clock is to show it when the set is applied,
    // however long an authentication dialog waited before.
    return setTime([target] { return target; }, false);
}

Task<void> TimedatedClock::setRealtimeTracking(std::function<RealUsec()> target) {
    // A restore: the target is the real time, which runs on while timedated waits for the user
    // to authenticate, for minutes perhaps. timedated reads the clock for a relative set after
    // polkit has answered and adds the value to it, so the offset between target and clock,
    // taken just before the call, lands on the target however long the dialog waited: target
    // and clock run at the same rate meanwhile (time sync is off, and both count a suspend).
    // An absolute set would land late by the wait; reading back and correcting would need a
    // second call and leave the clock wrong in between.
    return setTime([this, target = std::move(target)] { return target() - realtime(); }, true);
}

Task<void> TimedatedClock::prepareChange() {
    timedated_.refuseWhileOutstanding();
    // Time sync may still read on when the bound ends; SetTime then tells, and the change is
    // refused with the reason.
    co_await sync_.suspend();
}

Task<void> TimedatedClock::changeAbandoned() {
    // A SetTime still out may yet be carried out: time sync must stay off until it is answered.
    if (timedated_.outstanding()) {
        resumeWhenAnswered_ = true;
        co_return;
    }
    co_await sync_.resumeAfterAbandon();
}

}  // namespace jikuvane

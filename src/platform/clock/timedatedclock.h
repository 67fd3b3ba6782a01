#pragma once

#include "platform/clock/timesyncclock.h"

#include <QDBusConnection>
#include <functional>

namespace jikuvane {

// Sets the system clock through timedated, for a process without CAP_SYS_TIME on a desktop
// where polkit lets the user set the clock; reads the kernel's clocks as SystemClock does.
// Automatic time sync is suspended for the journey.
class TimedatedClock : public TimeSyncClock {
  public:
    struct Options {
        Timedated::Timeouts timeouts;
        TimeSync::Timing timing;
        // Reads the system clock; empty: CLOCK_REALTIME. Tests read the clock of the stand-in
        // timedated here, so that the sets it applies are what the program sees.
        std::function<RealUsec()> reader;
    };

    explicit TimedatedClock(QDBusConnection bus);
    TimedatedClock(QDBusConnection bus, Options options);

    RealUsec realtime() const override;
    // The same clock as realtime(), to the nanosecond where the kernel's is read.
    std::int64_t realtimeNs() const override;
    // SetTime(target, relative=false): the clock shows `target` when timedated applies it.
    Task<void> setRealtime(RealUsec target) override;
    // SetTime(target() - realtime(), relative=true), see the .cpp.
    Task<void> setRealtimeTracking(std::function<RealUsec()> target) override;
    // Not the system clock's step to the nanosecond: this backend's own tracking set.
    Task<void> setRealtimeAheadOfElapsed(std::int64_t, std::function<RealUsec()> target) override {
        return setRealtimeTracking(std::move(target));
    }
    Task<void> prepareChange() override;
    Task<void> changeAbandoned() override;
    QString name() const override { return QStringLiteral("timedated"); }

  private:
    // The answer to a SetTime or SetNTP that the program had stopped waiting for.
    void timedatedAnsweredLate(const QString& method, bool applied);
    // Sends SetTime with what `value` gives (recomputed for every try) and tries again while
    // a refusal because time sync is still on falls within the settle bound.
    Task<void> setTime(std::function<std::int64_t()> value, bool relative);

    std::function<RealUsec()> reader_;
    // A change given up on while its SetTime was still out: time sync is switched on again
    // once that SetTime is answered, unless it was carried out (the journey then goes on).
    bool resumeWhenAnswered_ = false;
};

}  // namespace jikuvane

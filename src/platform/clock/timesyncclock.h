#pragma once

#include "platform/clock/systemclock.h"
#include "platform/timedated/timedated.h"
#include "platform/timedated/timesync.h"

#include <QDBusConnection>

namespace jikuvane {

// A backend on the kernel's clocks whose journeys suspend automatic time sync through timedated
// on `bus`: what DirectClock and TimedatedClock share. The journey hooks and the time sync state
// go to TimeSync; each backend decides how a change begins and sets the clock.
class TimeSyncClock : public SystemClock {
  public:
    TimeSyncClock(const TimeSyncClock&) = delete;
    TimeSyncClock& operator=(const TimeSyncClock&) = delete;

    Task<void> changeAbandoned() override { return sync_.resumeAfterAbandon(); }
    Task<void> finishRestore() override { return sync_.resumeAfterRestore(); }
    bool timeSyncWasOn() const override { return sync_.wasOn(); }
    void setTimeSyncWasOn(bool wasOn) override { sync_.setWasOn(wasOn); }
    Task<bool> timeSyncIsOn() override { return timedated_.ntp(); }
    bool setStillOut() const override {
        return timedated_.setUnderWay() || timedated_.outstanding();
    }
    void giveUpWaitsAfter(int ms) override { timedated_.giveUpWaitsAfter(ms); }

  protected:
    TimeSyncClock(QDBusConnection bus, Timedated::Timeouts timeouts, TimeSync::Timing timing)
        : timedated_(std::move(bus), timeouts), sync_(timedated_, timing) {}

    Timedated timedated_;
    TimeSync sync_;
};

}  // namespace jikuvane

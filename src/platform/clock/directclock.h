#pragma once

#include "platform/clock/systemclock.h"
#include "platform/timedated/timedated.h"
#include "platform/timedated/timesync.h"

#include <QDBusConnection>

namespace jikuvane {

// clock_settime, with automatic time sync suspended for the journey when timedated is
// reachable on `bus`; without timedated it sets the clock and leaves time sync alone.
class DirectClock : public SystemClock {
  public:
    explicit DirectClock(QDBusConnection bus, TimeSync::Timing timing = {},
                         Timedated::Timeouts timeouts = {});
    DirectClock(const DirectClock&) = delete;
    DirectClock& operator=(const DirectClock&) = delete;

    void prepareChange() override;
    void changeAbandoned() override;
    void finishRestore() override;
    bool timeSyncWasOn() const override { return sync_.wasOn(); }
    void setTimeSyncWasOn(bool wasOn) override { sync_.setWasOn(wasOn); }
    bool timeSyncIsOn() const override { return managesTimeSync() && timedated_.ntp(); }

    // Whether time sync is looked after here: timedated is reachable on the bus and can tell
    // whether time sync is on.
    bool managesTimeSync() const { return timedated_.reachable() && timedated_.knowsTimeSync(); }

  private:
    Timedated timedated_;
    TimeSync sync_;
};

}  // namespace jikuvane

#pragma once

#include "platform/clock/timesyncclock.h"

#include <QDBusConnection>

namespace jikuvane {

// clock_settime, with automatic time sync suspended for the journey when timedated is
// reachable on `bus`; without timedated it sets the clock and leaves time sync alone.
class DirectClock : public TimeSyncClock {
  public:
    explicit DirectClock(QDBusConnection bus, TimeSync::Timing timing = {},
                         Timedated::Timeouts timeouts = {});

    Task<void> prepareChange() override;
    Task<bool> timeSyncIsOn() override;

    // Whether time sync is looked after here: timedated is reachable on the bus and can tell
    // whether time sync is on (suspendsTimeSync).
    Task<bool> managesTimeSync();
};

}  // namespace jikuvane

#pragma once

#include "platform/clock/clockbackend.h"

namespace jikuvane {

// The kernel's clocks: reads CLOCK_REALTIME and CLOCK_BOOTTIME, sets CLOCK_REALTIME with
// clock_settime. A tracking set (a restore) steps the clock inside the kernel by the offset to
// its target (clock_adjtime with ADJ_SETOFFSET), so that no time is lost between reading the
// clock and setting it; a kernel that does not take such a step gets clock_settime. Setting
// needs CAP_SYS_TIME; without it the kernel answers EPERM, which becomes a RuntimeError of kind
// NoRight whose message says how to get the right.
class SystemClock : public ClockBackend {
public:
    RealUsec realtime() const override;
    ElapsedUsec elapsed() const override;
    void setRealtime(RealUsec target) override;
    void setRealtimeTracking(const std::function<RealUsec()>& target) override;
    QString name() const override { return QStringLiteral("system"); }
};

// The Japanese text that tells the user how to get the right to set the clock.
QString noRightHelp();

}  // namespace jikuvane

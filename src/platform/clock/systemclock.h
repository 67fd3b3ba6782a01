#pragma once

#include "platform/clock/clockbackend.h"

#include <QCoreApplication>

namespace jikuvane {

// The kernel's clocks: reads CLOCK_REALTIME and CLOCK_BOOTTIME, sets CLOCK_REALTIME with
// clock_settime. A tracking set (a restore) steps the clock inside the kernel by the offset to
// its target (clock_adjtime with ADJ_SETOFFSET), so that no time is lost between reading the
// clock and setting it; a kernel that does not take such a step gets clock_settime. Setting
// needs CAP_SYS_TIME; without it the kernel answers EPERM, which becomes a RuntimeError of kind
// NoRight whose message says how to get the right.
class SystemClock : public ClockBackend {
    Q_DECLARE_TR_FUNCTIONS(jikuvane::SystemClock)

  public:
    RealUsec realtime() const override;
    ElapsedUsec elapsed() const override;
    std::int64_t realtimeNs() const override;
    std::int64_t elapsedNs() const override;
    Task<void> setRealtime(RealUsec target) override;
    Task<void> setRealtimeTracking(std::function<RealUsec()> target) override;
    Task<void> setRealtimeAheadOfElapsed(std::int64_t aheadNs,
                                         std::function<RealUsec()> target) override;
    QString name() const override { return QStringLiteral("system"); }

    // The same sets, done at once: the kernel does not make the program wait.
    void stepTo(RealUsec target);
    void stepTracking(const std::function<RealUsec()>& target);
    void stepAheadOfElapsed(std::int64_t aheadNs, const std::function<RealUsec()>& target);
};

// How to get the right to set the clock: the one help that every refusal for want of it ends
// with.
QString rightHelp();
// The refusal for want of the right: that the program has none, and the help.
QString noRightHelp();

}  // namespace jikuvane

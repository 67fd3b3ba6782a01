#pragma once

#include "platform/clock/systemclock.h"
#include "platform/error.h"

#include <QString>
#include <functional>

namespace jikuvane {

// Reads the kernel's clocks; refuses every change, before anything is touched.
class UnavailableClock : public SystemClock {
  public:
    // `details`: what was looked for and not found.
    explicit UnavailableClock(QString details);

    Task<void> setRealtime(RealUsec target) override;
    Task<void> setRealtimeTracking(std::function<RealUsec()> target) override;
    Task<void> setRealtimeAheadOfElapsed(std::int64_t aheadNs,
                                         std::function<RealUsec()> target) override;
    Task<void> prepareChange() override;
    QString name() const override { return QStringLiteral("unavailable"); }

    // The message every change gets.
    RuntimeError refusal() const;

  private:
    QString details_;
};

}  // namespace jikuvane

#pragma once

#include "platform/clock/clockbackend.h"
#include "platform/error.h"

#include <optional>
#include <vector>

namespace jikuvane {

// A clock for tests and benchmarks. Its system clock starts at a given moment and runs on
// either with the machine's monotonic time (Flow::Real) or only when told to (Flow::Manual).
// Besides the program's own sets it can be stepped by "somebody else" (an NTP daemon, another
// tool), which moves the system clock but not the elapsed clock, and it can be suspended,
// which moves both. It records every set and can be told to refuse sets.
class SimulatedClock : public ClockBackend {
  public:
    enum class Flow { Real, Manual };

    explicit SimulatedClock(RealUsec start, Flow flow = Flow::Manual);

    RealUsec realtime() const override;
    ElapsedUsec elapsed() const override;
    Task<void> setRealtime(RealUsec target) override;
    // A held set of a restore lands on what `target()` gives when it is answered, as a
    // backend that waits on a service sends it (relatively, as the timedated backend does).
    Task<void> setRealtimeTracking(std::function<RealUsec()> target) override;
    Task<void> prepareChange() override;
    Task<void> changeAbandoned() override;
    Task<void> finishRestore() override;
    bool timeSyncWasOn() const override { return timeSyncWasOn_; }
    void setTimeSyncWasOn(bool wasOn) override { timeSyncWasOn_ = wasOn; }
    Task<bool> timeSyncIsOn() override { co_return timeSync_; }
    bool timeSyncOn() const { return timeSync_; }
    void giveUpWaitsAfter(int ms) override { gaveUpAfterMs_ = ms; }

    // The next sets wait, as a backend that asks a service does, until answerHeldSet(): the
    // event loop runs on meanwhile. A set that is held has not touched the clock yet.
    void holdSets(bool hold) { holdSets_ = hold; }
    bool setHeld() const { return held_ != nullptr; }
    // Lets the held set go on (from the event loop, as an answer comes).
    void answerHeldSet();
    // The last bound giveUpWaitsAfter was given; -1: none.
    int gaveUpAfterMs() const { return gaveUpAfterMs_; }
    QString name() const override { return QStringLiteral("simulated"); }

    // Manual flow: time runs on by `usec` on both clocks.
    void advance(std::int64_t usec);
    // Somebody else steps the system clock by `delta`; the elapsed clock does not move.
    void outsideStep(std::int64_t delta);
    // The machine sleeps for `usec`: both clocks count it (CLOCK_BOOTTIME does).
    void suspend(std::int64_t usec) { advance(usec); }

    // The next `count` sets (counting from the next one) throw `error`; `after` sets succeed
    // first.
    void refuseSets(int count, RuntimeError error, int after = 0);

    // Automatic time sync, as a backend that manages it would keep it: prepareChange turns it
    // off, changeAbandoned and finishRestore turn it on again if it was on. Off at the start.
    void setTimeSync(bool on) { timeSync_ = on; }

    const std::vector<RealUsec>& sets() const { return sets_; }
    int prepared() const { return prepared_; }
    int abandoned() const { return abandoned_; }
    int finished() const { return finished_; }

  private:
    // The set itself, once it is no longer held: refused, or carried out.
    void land(RealUsec target);
    // Suspends a set until answerHeldSet().
    struct Hold {
        SimulatedClock& clock;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> set) { clock.held_ = set; }
        void await_resume() const noexcept {}
    };

    Flow flow_;
    bool holdSets_ = false;
    std::coroutine_handle<> held_;
    int gaveUpAfterMs_ = -1;
    RealUsec baseReal_;
    ElapsedUsec baseElapsed_;
    ElapsedUsec manualElapsed_ = 0;
    std::vector<RealUsec> sets_;
    std::optional<RuntimeError> refusal_;
    int refuseCount_ = 0;
    int refuseAfter_ = 0;
    int prepared_ = 0;
    int abandoned_ = 0;
    int finished_ = 0;
    bool timeSync_ = false;
    bool timeSyncWasOn_ = false;
};

}  // namespace jikuvane

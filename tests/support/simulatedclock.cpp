/*
 * Keeps the simulated system clock as a pair, a real moment and the elapsed reading at which it
 * held, so the present is that moment plus the elapsed time since. A set passes an optional hold
 * and then lands, where it is refused or becomes the new pair. The manual flow moves the elapsed
 * reading, an outside step the real moment alone.
 */
#include "simulatedclock.h"

#include <QTimer>
#include <ctime>

namespace jikuvane {

SimulatedClock::SimulatedClock(RealUsec start, Flow flow)
    : flow_(flow), baseReal_(start), baseElapsed_(0) {
    // Start the elapsed clock at an arbitrary non-zero value, as a booted machine would have.
    manualElapsed_ = 12'345'678'901;
    baseElapsed_ = elapsed();
}

ElapsedUsec SimulatedClock::elapsed() const {
    if (flow_ == Flow::Manual) return manualElapsed_;
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return ElapsedUsec(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}

RealUsec SimulatedClock::realtime() const { return baseReal_ + (elapsed() - baseElapsed_); }

Task<void> SimulatedClock::setRealtime(RealUsec target) {
    if (holdSets_) co_await Hold{*this};
    land(target);
}

Task<void> SimulatedClock::setRealtimeTracking(std::function<RealUsec()> target) {
    if (holdSets_) co_await Hold{*this};
    land(target());
}

void SimulatedClock::land(RealUsec target) {
    // After refuseSets(2, e, 1) the first set lands, the next two throw, and the fourth lands
    // again.
    if (refusal_ && refuseAfter_ > 0) {
        --refuseAfter_;
    } else if (refusal_ && refuseCount_ > 0) {
        // Copied first, as the reset destroys the stored error.
        const RuntimeError error = *refusal_;
        if (--refuseCount_ == 0) refusal_.reset();
        throw error;
    }
    sets_.push_back(target);
    baseElapsed_ = elapsed();
    baseReal_ = target;
}

Task<void> SimulatedClock::prepareChange() {
    ++prepared_;
    timeSyncWasOn_ = timeSync_;
    timeSync_ = false;
    co_return;
}

Task<void> SimulatedClock::changeAbandoned() {
    ++abandoned_;
    // The "or" keeps a sync that was switched on in the meantime.
    timeSync_ = timeSync_ || timeSyncWasOn_;
    timeSyncWasOn_ = false;
    co_return;
}

Task<void> SimulatedClock::finishRestore() {
    ++finished_;
    timeSync_ = timeSync_ || timeSyncWasOn_;
    timeSyncWasOn_ = false;
    co_return;
}

void SimulatedClock::answerHeldSet() {
    // Emptied at once, so a second answer before the resume finds nothing to resume.
    const std::coroutine_handle<> set = std::exchange(held_, {});
    if (set) QTimer::singleShot(0, this, [set] { set.resume(); });
}

void SimulatedClock::advance(std::int64_t usec) { manualElapsed_ += usec; }

void SimulatedClock::outsideStep(std::int64_t delta) { baseReal_ += delta; }

void SimulatedClock::refuseSets(int count, RuntimeError error, int after) {
    refusal_ = std::move(error);
    refuseCount_ = count;
    refuseAfter_ = after;
}

}  // namespace jikuvane

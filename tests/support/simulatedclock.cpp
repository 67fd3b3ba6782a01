#include "simulatedclock.h"

#include "platform/clock/systemclock.h"

namespace jikuvane {

SimulatedClock::SimulatedClock(RealUsec start, Flow flow)
    : flow_(flow), baseReal_(start), baseElapsed_(0) {
    // Start the elapsed clock at an arbitrary non-zero value, as a booted machine would have.
    manualElapsed_ = 12'345'678'901;
    baseElapsed_ = elapsed();
}

ElapsedUsec SimulatedClock::elapsed() const {
    return flow_ == Flow::Manual ? manualElapsed_ : SystemClock().elapsed();
}

RealUsec SimulatedClock::realtime() const { return baseReal_ + (elapsed() - baseElapsed_); }

void SimulatedClock::setRealtime(RealUsec target) {
    if (refusal_ && refuseAfter_ > 0) {
        --refuseAfter_;
    } else if (refusal_ && refuseCount_ > 0) {
        const RuntimeError error = *refusal_;
        if (--refuseCount_ == 0) refusal_.reset();
        throw error;
    }
    sets_.push_back(target);
    baseElapsed_ = elapsed();
    baseReal_ = target;
}

void SimulatedClock::prepareChange() {
    ++prepared_;
    timeSyncWasOn_ = timeSync_;
    timeSync_ = false;
}

void SimulatedClock::changeAbandoned() {
    ++abandoned_;
    timeSync_ = timeSync_ || timeSyncWasOn_;
    timeSyncWasOn_ = false;
}

void SimulatedClock::finishRestore() {
    ++finished_;
    timeSync_ = timeSync_ || timeSyncWasOn_;
    timeSyncWasOn_ = false;
}

void SimulatedClock::advance(std::int64_t usec) { manualElapsed_ += usec; }

void SimulatedClock::outsideStep(std::int64_t delta) { baseReal_ += delta; }

void SimulatedClock::refuseSets(int count, RuntimeError error, int after) {
    refusal_ = std::move(error);
    refuseCount_ = count;
    refuseAfter_ = after;
}

}  // namespace jikuvane

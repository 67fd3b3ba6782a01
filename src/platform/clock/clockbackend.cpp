#include "platform/clock/clockbackend.h"

#include "platform/clock/systemclock.h"

namespace jikuvane {

namespace {
std::unique_ptr<ClockBackend>& slot() {
    static std::unique_ptr<ClockBackend> backend;
    return backend;
}
}  // namespace

ClockBackend& clock() {
    auto& backend = slot();
    if (!backend) backend = std::make_unique<SystemClock>();
    return *backend;
}

void installClock(std::unique_ptr<ClockBackend> backend) { slot() = std::move(backend); }

std::unique_ptr<ClockBackend> swapClock(std::unique_ptr<ClockBackend> backend) {
    std::swap(slot(), backend);
    return backend;
}

}  // namespace jikuvane

#include "platform/clock/clockbackend.h"

#include "platform/clock/unavailableclock.h"

namespace jikuvane {

namespace {
std::unique_ptr<ClockBackend>& slot() {
    static std::unique_ptr<ClockBackend> backend;
    return backend;
}
}  // namespace

ClockBackend& clock() {
    auto& backend = slot();
    // Nothing installed: the kernel's clocks, read only. Only a program that means to set the
    // clock installs a backend that can.
    if (!backend)
        backend = std::make_unique<UnavailableClock>(QStringLiteral("no clock backend installed"));
    return *backend;
}

void installClock(std::unique_ptr<ClockBackend> backend) { slot() = std::move(backend); }

std::unique_ptr<ClockBackend> swapClock(std::unique_ptr<ClockBackend> backend) {
    std::swap(slot(), backend);
    return backend;
}

}  // namespace jikuvane

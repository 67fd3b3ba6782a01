// What one tick of the travel controller costs, at home and away, against the bare cost of
// reading the system clock twice. The timer ticks a thousand times a second, so the tick should
// cost little more than the two readings it needs.
//
// The clock is only read here, never set: away is reached by writing the controller's fields
// through its test hook, as a change would have left them.

#include "nullcontrols.h"
#include "platform/runtime.h"
#include "simulatedclock.h"
#include "travel/controller.h"

#include <benchmark/benchmark.h>

#include <QLocale>
#include <ctime>
#include <memory>

using namespace jikuvane;

namespace {

constexpr std::int64_t kSecond = 1'000'000;

}  // namespace

// Puts the controller where a change to 2001/10/13 09:05 left it a moment ago.
struct jikuvane::TravelControllerTestHook {
    static void sendAway(TravelController& travel) {
        travel.ElapsedAtChange = jikuvane::clock().elapsed();
        travel.RealAtChange = GetNow();
        travel.ClockAtChange =
            DateTime::at(travel.RealAtChange.usec() - 25 * 365 * 86'400 * kSecond);
        travel.TravelStage = 0;
    }
};

namespace {

void sendAway(TravelController& travel) { TravelControllerTestHook::sendAway(travel); }

void TwoClockReads(benchmark::State& state) {
    timespec first{}, second{};
    for (auto _ : state) {
        ::clock_gettime(CLOCK_REALTIME, &first);
        ::clock_gettime(CLOCK_REALTIME, &second);
        benchmark::DoNotOptimize(first);
        benchmark::DoNotOptimize(second);
    }
}
BENCHMARK(TwoClockReads);

void TickHome(benchmark::State& state) {
    bench::NullControls controls;
    TravelController travel(controls);
    travel.TravelTick();
    for (auto _ : state) {
        travel.TravelTick();
        benchmark::DoNotOptimize(travel.realNow());
    }
}
BENCHMARK(TickHome);

void TickAway(benchmark::State& state) {
    bench::NullControls controls;
    TravelController travel(controls);
    travel.TravelTick();
    sendAway(travel);
    for (auto _ : state) {
        travel.TravelTick();
        benchmark::DoNotOptimize(travel.realNow());
    }
}
BENCHMARK(TickAway);

// The tick in which a second boundary has passed: both texts are formatted anew. Once a second
// at most; a simulated clock that is stepped a second before every tick makes every tick one.
void TickAwayNewSecond(benchmark::State& state) {
    auto owned = std::make_unique<SimulatedClock>(GetNow().usec());
    SimulatedClock* sim = owned.get();
    auto previous = swapClock(std::move(owned));
    {
        bench::NullControls controls;
        TravelController travel(controls);
        travel.TravelTick();
        sendAway(travel);
        for (auto _ : state) {
            sim->advance(kSecond);
            travel.TravelTick();
            benchmark::DoNotOptimize(travel.realNow());
        }
    }
    swapClock(std::move(previous));
}
BENCHMARK(TickAwayNewSecond);

}  // namespace

int main(int argc, char** argv) {
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

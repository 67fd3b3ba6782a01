// How exactly a journey brings the clock home. Journeys run on a simulated clock that runs on
// with the machine's own time (the system clock is never touched): change to a picked moment,
// stay a while with the timer ticking every millisecond, restore. The restored clock is then
// compared with the real time, which is where the simulated clock stood at the start plus all
// the time run since on the machine's elapsed clock.
//
// An error is what the journey added: the clock's distance from the real time after the restore
// less its distance just before the change (a few microseconds left by putting the clock at the
// real time before each journey).
//
// Beside each journey a model of the old whole-second method runs on the same readings:
//   RealAtChange  = the reading before the change, to the whole second
//   ClockAtChange = the reading after the clock was set, to the whole second (the time spent
//                   between the two readings is not counted)
//   estimate      = RealAtChange - (ClockAtChange - ClockAtTick), whole seconds, at each tick
//   restore       = the last tick's estimate, set as a time of day and then as a date.
//
//   bench_restore [--journeys N] [--seed S] [--min-stay SECONDS] [--max-stay SECONDS]
//                 [--out FILE]
// FILE gets one line per journey: journey, stay in ms, error of this program's restore and of
// the model's, in microseconds (restored clock minus real time, less that before the change). The
// summary goes to stdout as key=value lines.

#include "nullcontrols.h"
#include "platform/runtime.h"
#include "platform/text/localtime.h"
#include "simulatedclock.h"
#include "travel/controller.h"

#include <unistd.h>
#include <QLocale>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace jikuvane;

namespace {

constexpr std::int64_t kSecond = 1'000'000;

struct Options {
    int journeys = 100;
    unsigned seed = 1;
    double minStay = 0.2;
    double maxStay = 3.0;
    std::string out;
};

[[noreturn]] void usage() {
    std::fprintf(stderr,
                 "usage: bench_restore [--journeys N] [--seed S] [--min-stay SECONDS] "
                 "[--max-stay SECONDS] [--out FILE]\n");
    std::exit(2);
}

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (i + 1 >= argc) usage();
        const char* value = argv[++i];
        if (!std::strcmp(arg, "--journeys"))
            o.journeys = std::atoi(value);
        else if (!std::strcmp(arg, "--seed"))
            o.seed = unsigned(std::strtoul(value, nullptr, 10));
        else if (!std::strcmp(arg, "--min-stay"))
            o.minStay = std::atof(value);
        else if (!std::strcmp(arg, "--max-stay"))
            o.maxStay = std::atof(value);
        else if (!std::strcmp(arg, "--out"))
            o.out = value;
        else
            usage();
    }
    if (o.journeys < 1 || o.minStay <= 0 || o.maxStay < o.minStay) usage();
    return o;
}

std::int64_t floorSecond(RealUsec usec) {
    return (usec / kSecond - (usec % kSecond < 0)) * kSecond;
}

// The real time: the simulated clock's start plus the machine's elapsed time since.
class RealTime {
  public:
    explicit RealTime(const SimulatedClock& sim) : sim_(sim) {
        const ElapsedUsec before = sim.elapsed();
        startReal_ = sim.realtime();
        startElapsed_ = (before + sim.elapsed()) / 2;
    }
    RealUsec now() const { return startReal_ + (sim_.elapsed() - startElapsed_); }
    // The simulated clock minus the real time, both read at one moment.
    std::int64_t clockError() const {
        const ElapsedUsec before = sim_.elapsed();
        const RealUsec clock = sim_.realtime();
        const ElapsedUsec after = sim_.elapsed();
        return clock - (startReal_ + ((before + after) / 2 - startElapsed_));
    }

  private:
    const SimulatedClock& sim_;
    RealUsec startReal_;
    ElapsedUsec startElapsed_;
};

// The old restore: the clock's time of day is set from `estimate` on the clock's own date; the
// clock runs on for `gap`; then its date is set from `estimate`, keeping the time of day the
// clock has reached. Returns the restored clock minus the real time.
std::int64_t twoStepRestoreError(RealUsec clockAtPress, RealUsec estimate, RealUsec realAtPress,
                                 std::int64_t gap) {
    const LocalFields onClock = toLocal(clockAtPress);
    const LocalFields target = toLocal(estimate);
    const auto afterTime = fromLocal(
        {onClock.year, onClock.month, onClock.day, target.hour, target.minute, target.second, 0});
    if (!afterTime) return estimate - realAtPress;  // no such local moment: no second step
    const LocalFields reached = toLocal(*afterTime + gap);
    const auto afterDate = fromLocal({target.year, target.month, target.day, reached.hour,
                                      reached.minute, reached.second, reached.usec});
    if (!afterDate) return estimate - realAtPress;
    return *afterDate - (realAtPress + gap);
}

struct Result {
    double stayMs;
    std::int64_t product;
    std::int64_t original;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void summarize(const char* name, const std::vector<Result>& results, std::int64_t Result::*field) {
    std::vector<double> magnitudes;
    for (const Result& r : results) magnitudes.push_back(std::fabs(double(r.*field)));
    std::printf("%s_median_us=%.1f\n", name, median(magnitudes));
    std::printf("%s_max_us=%.1f\n", name, *std::max_element(magnitudes.begin(), magnitudes.end()));
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    ::setenv("TZ", "Asia/Tokyo", 1);
    ::tzset();
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));

    std::mt19937_64 random(options.seed);
    std::uniform_real_distribution<double> stayDistribution(options.minStay, options.maxStay);
    std::uniform_int_distribution<int> year(1995, 2035), month(1, 12), day(1, 28), hour(0, 23),
        minute(0, 59);

    // The journeys start from a moment with a random fraction of a second, as a real clock
    // would; the sandbox clock runs on with the machine's time from there.
    const RealUsec start =
        *fromLocal({2026, 3, 14, 15, 9, 26, 0}) + std::int64_t(random() % kSecond);
    auto owned = std::make_unique<SimulatedClock>(start, SimulatedClock::Flow::Real);
    SimulatedClock& sim = *owned;
    installClock(std::move(owned));
    const RealTime real(sim);

    const bool progress = ::isatty(STDERR_FILENO);
    std::vector<Result> results;
    for (int j = 0; j < options.journeys; ++j) {
        // Each journey starts with the clock at the real time, as the machine's time sync keeps it.
        runToEnd(sim.setRealtimeTracking([&] { return real.now(); }));

        bench::NullControls controls;
        controls.texts = {QString::number(year(random)), QString::number(month(random)),
                          QString::number(day(random)), QString::number(hour(random)),
                          QString::number(minute(random))};
        const double stay = stayDistribution(random);

        TravelController travel(controls);
        travel.TravelTick();
        const std::int64_t homeError = real.clockError();
        runToEnd(travel.TravelPress());
        if (travel.travelStage() != 0) {
            std::fprintf(stderr, "journey %d: the change was refused\n", j);
            return 1;
        }
        const std::int64_t oldRealAtChange = floorSecond(travel.realAtChange().usec());
        const std::int64_t oldClockAtChange = floorSecond(travel.clockAtChange().usec());
        std::int64_t oldEstimate = oldRealAtChange;

        // Stay, ticking every millisecond as the window's timer does.
        using Steady = std::chrono::steady_clock;
        const auto arrived = Steady::now();
        const auto leave = arrived + std::chrono::duration_cast<Steady::duration>(
                                         std::chrono::duration<double>(stay));
        auto next = arrived;
        while (Steady::now() < leave) {
            next += std::chrono::milliseconds(1);
            std::this_thread::sleep_until(next);
            travel.TravelTick();
            oldEstimate =
                oldRealAtChange - (oldClockAtChange - floorSecond(travel.clockAtTick().usec()));
        }
        const double stayedMs =
            std::chrono::duration<double, std::milli>(Steady::now() - arrived).count();

        const RealUsec clockAtPress = sim.realtime();
        const RealUsec realAtPress = real.now();
        const auto pressed = Steady::now();
        runToEnd(travel.TravelPress());
        const auto gap =
            std::chrono::duration_cast<std::chrono::microseconds>(Steady::now() - pressed).count();
        if (travel.travelStage() != -1 || controls.refusals) {
            std::fprintf(stderr, "journey %d: the restore was refused\n", j);
            return 1;
        }
        const std::int64_t productError = real.clockError() - homeError;
        const std::int64_t originalError =
            twoStepRestoreError(clockAtPress, oldEstimate, realAtPress, gap) - homeError;
        results.push_back({stayedMs, productError, originalError});
        if (progress) std::fprintf(stderr, "\rjourney %d/%d", j + 1, options.journeys);
    }
    if (progress) std::fprintf(stderr, "\n");

    if (!options.out.empty()) {
        std::FILE* file = std::fopen(options.out.c_str(), "w");
        if (!file) {
            std::perror(options.out.c_str());
            return 1;
        }
        std::fprintf(file, "# journey\tstay_ms\tproduct_error_us\toriginal_error_us\n");
        for (size_t i = 0; i < results.size(); ++i)
            std::fprintf(file, "%zu\t%.1f\t%lld\t%lld\n", i + 1, results[i].stayMs,
                         static_cast<long long>(results[i].product),
                         static_cast<long long>(results[i].original));
        std::fclose(file);
    }
    std::printf("journeys=%zu\n", results.size());
    summarize("product", results, &Result::product);
    summarize("original", results, &Result::original);
    return 0;
}

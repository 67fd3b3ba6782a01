// How far journeys leave the clock from the real time, on the sandbox clock with the program's
// own backend (SystemClock: clock_settime for a change, the in-kernel step of a restore), where
// the drift of the restores adds up: each journey's anchor is read from the clock the last one
// restored. The real time is the machine's clock, read past the preload library with the system
// call itself; the sandbox clock is that plus the offset in its file.
//
//   bench_sandbox_restore [--journeys N] [--method step|set] [--seed S] [--out FILE]
// --method set restores the way the backend did before the step: clock_settime to the
// estimate (the baseline). FILE gets one line per journey: journey, that journey's error and the
// cumulative offset, in nanoseconds. The summary goes to stdout as key=value lines.
//
// Runs only under tools/sandbox/run-sandboxed's preload library, inside `unshare -Ur`.

#include "nullcontrols.h"
#include "platform/clock/systemclock.h"
#include "platform/runtime.h"
#include "travel/controller.h"

#include <sys/syscall.h>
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

// The backend as it restored before the step: the clock set to the estimate.
class SettingClock : public SystemClock {
  public:
    Task<void> setRealtimeTracking(std::function<RealUsec()> target) override {
        return setRealtime(target());
    }
    Task<void> setRealtimeAheadOfElapsed(std::int64_t, std::function<RealUsec()> target) override {
        return setRealtime(target());
    }
};

std::int64_t ns(const timespec& ts) { return std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec; }

// Sandbox clock minus real clock, nanoseconds.
std::int64_t offsetNow() {
    std::int64_t best = 0, bracket = INT64_MAX;
    for (int i = 0; i < 5; ++i) {
        timespec a{}, s{}, b{};
        ::syscall(SYS_clock_gettime, CLOCK_REALTIME, &a);
        ::clock_gettime(CLOCK_REALTIME, &s);
        ::syscall(SYS_clock_gettime, CLOCK_REALTIME, &b);
        if (ns(b) - ns(a) < bracket) {
            bracket = ns(b) - ns(a);
            best = ns(s) - (ns(a) + bracket / 2);
        }
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    int journeys = 100;
    unsigned seed = 1;
    std::string method = "step", out;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--journeys"))
            journeys = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--method"))
            method = argv[i + 1];
        else if (!std::strcmp(argv[i], "--seed"))
            seed = unsigned(std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--out"))
            out = argv[i + 1];
    }
    if (journeys < 1 || (method != "step" && method != "set") ||
        !std::getenv("JIKUVANE_SANDBOX_CLOCK")) {
        std::fprintf(stderr,
                     "usage: bench_sandbox_restore [--journeys N] [--method step|set] "
                     "[--seed S] [--out FILE] (under the sandbox clock)\n");
        return 2;
    }
    ::setenv("TZ", "Asia/Tokyo", 1);
    ::tzset();
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    if (method == "set")
        installClock(std::make_unique<SettingClock>());
    else
        installClock(std::make_unique<SystemClock>());

    std::mt19937_64 random(seed);
    std::uniform_int_distribution<int> year(1995, 2035), month(1, 12), day(1, 28), hour(0, 23),
        minute(0, 59), stayMs(20, 200);
    const std::int64_t start = offsetNow();
    std::vector<std::int64_t> errors, cumulative;
    for (int j = 0; j < journeys; ++j) {
        bench::NullControls controls;
        controls.texts = {QString::number(year(random)), QString::number(month(random)),
                          QString::number(day(random)), QString::number(hour(random)),
                          QString::number(minute(random))};
        TravelController travel(controls);
        travel.TravelTick();
        const std::int64_t before = offsetNow();
        runToEnd(travel.TravelPress());
        if (travel.travelStage() != 0) {
            std::fprintf(stderr, "journey %d: the change was refused\n", j);
            return 1;
        }
        const auto leave =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(stayMs(random));
        while (std::chrono::steady_clock::now() < leave) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            travel.TravelTick();
        }
        runToEnd(travel.TravelPress());
        if (travel.travelStage() != -1 || controls.refusals) {
            std::fprintf(stderr, "journey %d: the restore was refused\n", j);
            return 1;
        }
        const std::int64_t after = offsetNow();
        errors.push_back(after - before);
        cumulative.push_back(after - start);
    }
    if (!out.empty()) {
        std::FILE* file = std::fopen(out.c_str(), "w");
        if (!file) return 1;
        std::fprintf(file, "# journey\terror_ns\tcumulative_ns\n");
        for (size_t i = 0; i < errors.size(); ++i)
            std::fprintf(file, "%zu\t%lld\t%lld\n", i + 1, (long long)errors[i],
                         (long long)cumulative[i]);
        std::fclose(file);
    }
    std::vector<double> mags;
    for (auto e : errors) mags.push_back(std::fabs(double(e)));
    std::sort(mags.begin(), mags.end());
    std::printf("journeys=%d\n", journeys);
    std::printf("mean_error_us=%.3f\n", double(cumulative.back()) / journeys / 1000);
    std::printf("median_abs_error_us=%.3f\n", mags[mags.size() / 2] / 1000);
    std::printf("cumulative_us=%.3f\n", double(cumulative.back()) / 1000);
    return 0;
}

#include "platform/clock/systemclock.h"

#include "platform/error.h"

#include <sys/timex.h>
#include <QCoreApplication>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>

namespace jikuvane {

namespace {
std::int64_t readNs(clockid_t id) {
    timespec ts{};
    ::clock_gettime(id, &ts);
    return std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

std::int64_t read(clockid_t id) { return readNs(id) / 1000; }

[[noreturn]] void refused(const char* call, int err) {
    const QString details = QStringLiteral("%1: %2 (errno %3)")
                                .arg(QLatin1String(call))
                                .arg(QString::fromLocal8Bit(std::strerror(err)))
                                .arg(err);
    if (err == EPERM) throw RuntimeError(RuntimeError::Kind::NoRight, noRightHelp(), details);
    throw RuntimeError(RuntimeError::Kind::ClockRefused,
                       SystemClock::tr("システムの時計がこの日時を受け付けませんでした。"),
                       details);
}
}  // namespace

RealUsec SystemClock::realtime() const { return read(CLOCK_REALTIME); }

ElapsedUsec SystemClock::elapsed() const { return read(CLOCK_BOOTTIME); }

std::int64_t SystemClock::realtimeNs() const { return readNs(CLOCK_REALTIME); }

std::int64_t SystemClock::elapsedNs() const { return readNs(CLOCK_BOOTTIME); }

QString rightHelp() {
    QString exe = QCoreApplication::applicationFilePath();
    if (exe.isEmpty()) exe = QStringLiteral("jikuvane");
    return SystemClock::
        tr("デスクトップのログインセッション（systemd と polkit が動いている環境）から起動して、"
           "認証ダイアログで管理者のパスワードを入力するか、管理者に次のコマンドでプログラムへ"
           "時計を変更する権限（CAP_SYS_TIME）を与えてもらってください:\n"
           "sudo setcap cap_sys_time+ep %1",
           "%1: the program's file")
            .arg(exe);
}

QString noRightHelp() {
    return SystemClock::tr("このプログラムにはシステムの時計を変更する権限がありません。") + u'\n' +
           rightHelp();
}

void SystemClock::stepTo(RealUsec target) {
    timespec ts{};
    ts.tv_sec = time_t(target / 1'000'000);
    ts.tv_nsec = long(target % 1'000'000) * 1000;
    if (ts.tv_nsec < 0) {
        ts.tv_nsec += 1'000'000'000;
        ts.tv_sec -= 1;
    }
    if (::clock_settime(CLOCK_REALTIME, &ts) == 0) return;
    refused("clock_settime(CLOCK_REALTIME)", errno);
}

void SystemClock::stepTracking(const std::function<RealUsec()>& target) {
    // `target` reads the elapsed clock to the microsecond: it names the real time at the start
    // of the elapsed clock's microsecond in which it ran. The elapsed clock is read on either
    // side of it (again should a microsecond pass in between), so that the system clock can be
    // put that far ahead of the elapsed clock to the nanosecond: the microseconds the readings
    // drop would otherwise be lost at every restore and add up over journeys.
    RealUsec want = 0;
    std::int64_t elapsedStart = 0;
    for (int attempt = 0;; ++attempt) {
        const std::int64_t before = readNs(CLOCK_BOOTTIME);
        want = target();
        const std::int64_t after = readNs(CLOCK_BOOTTIME);
        elapsedStart = before / 1000 * 1000;
        if (after / 1000 * 1000 == elapsedStart || attempt == 3) break;
    }
    stepAheadOfElapsed(want * 1000 - elapsedStart, target);
}

void SystemClock::stepAheadOfElapsed(std::int64_t aheadNs,
                                     const std::function<RealUsec()>& target) {
    // Where the system clock stands against the elapsed clock, read back to back (the reading
    // that the elapsed clock brackets tightest of a few, should the thread be preempted in
    // between); the step is the difference, taken inside the kernel.
    std::int64_t ahead = 0, bracket = INT64_MAX;
    for (int attempt = 0; attempt < 5 && bracket > 1000; ++attempt) {
        const std::int64_t elapsedBefore = readNs(CLOCK_BOOTTIME);
        const std::int64_t real = readNs(CLOCK_REALTIME);
        const std::int64_t elapsedAfter = readNs(CLOCK_BOOTTIME);
        if (elapsedAfter - elapsedBefore >= bracket) continue;
        bracket = elapsedAfter - elapsedBefore;
        ahead = real - (elapsedBefore + bracket / 2);
    }
    const std::int64_t step = aheadNs - ahead;

    timex tx{};
    tx.modes = ADJ_SETOFFSET | ADJ_NANO;
    tx.time.tv_sec = time_t(step / 1'000'000'000);
    tx.time.tv_usec = long(step % 1'000'000'000);
    if (tx.time.tv_usec < 0) {
        tx.time.tv_usec += 1'000'000'000;
        tx.time.tv_sec -= 1;
    }
    if (::clock_adjtime(CLOCK_REALTIME, &tx) >= 0) return;
    const int err = errno;
    // A kernel without the step (or a clock that cannot take it) is set the plain way.
    if (err == EINVAL || err == EOPNOTSUPP) {
        stepTo(target());
        return;
    }
    refused("clock_adjtime(CLOCK_REALTIME, ADJ_SETOFFSET)", err);
}

Task<void> SystemClock::setRealtime(RealUsec target) {
    stepTo(target);
    co_return;
}

Task<void> SystemClock::setRealtimeTracking(std::function<RealUsec()> target) {
    stepTracking(target);
    co_return;
}

Task<void> SystemClock::setRealtimeAheadOfElapsed(std::int64_t aheadNs,
                                                  std::function<RealUsec()> target) {
    stepAheadOfElapsed(aheadNs, target);
    co_return;
}

}  // namespace jikuvane

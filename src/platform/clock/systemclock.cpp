#include "platform/clock/systemclock.h"

#include "platform/error.h"

#include <QCoreApplication>
#include <cerrno>
#include <cstring>
#include <ctime>

namespace jikuvane {

namespace {
std::int64_t read(clockid_t id) {
    timespec ts{};
    ::clock_gettime(id, &ts);
    return std::int64_t(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
}
}  // namespace

RealUsec SystemClock::realtime() const { return read(CLOCK_REALTIME); }

ElapsedUsec SystemClock::elapsed() const { return read(CLOCK_BOOTTIME); }

QString rightHelp() {
    QString exe = QCoreApplication::applicationFilePath();
    if (exe.isEmpty()) exe = QStringLiteral("jikuvane");
    return SystemClock::tr(
               "デスクトップのログインセッション（systemd と polkit が動いている環境）から起動して、"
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

void SystemClock::setRealtime(RealUsec target) {
    timespec ts{};
    ts.tv_sec = time_t(target / 1'000'000);
    ts.tv_nsec = long(target % 1'000'000) * 1000;
    if (ts.tv_nsec < 0) {
        ts.tv_nsec += 1'000'000'000;
        ts.tv_sec -= 1;
    }
    if (::clock_settime(CLOCK_REALTIME, &ts) == 0) return;
    const int err = errno;
    const QString details = QStringLiteral("clock_settime(CLOCK_REALTIME): %1 (errno %2)")
                                .arg(QString::fromLocal8Bit(std::strerror(err)))
                                .arg(err);
    if (err == EPERM) throw RuntimeError(RuntimeError::Kind::NoRight, noRightHelp(), details);
    throw RuntimeError(RuntimeError::Kind::ClockRefused,
                       tr("システムの時計がこの日時を受け付けませんでした。"),
                       details);
}

}  // namespace jikuvane

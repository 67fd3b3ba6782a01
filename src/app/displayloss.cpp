#include "app/displayloss.h"

#include "app/spawn.h"
#include "platform/runtime.h"
#include "platform/settingsstore.h"
#include "platform/timedated/timedated.h"
#include "settings/journey.h"
#include "window/messages.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <unistd.h>
#include <QByteArray>
#include <QString>
#include <atomic>
#include <csignal>
#include <cstring>
#include <vector>

extern char** environ;

namespace jikuvane {

namespace {

int handedLock = -1;
int handedJourneyLock = -1;
QtMessageHandler previousHandler = nullptr;
std::atomic_flag handedOver = ATOMIC_FLAG_INIT;

// The warnings of Qt's xcb plugin (its own check and Xlib's I/O error) and of its Wayland
// plugin, each said just before the plugin ends the process.
bool connectionBroke(const QString& text) {
    for (const char* start : {"The X11 connection broke", "The Wayland connection broke",
                              "The Wayland connection experienced a fatal error"})
        if (text.startsWith(QLatin1String(start))) return true;
    return false;
}

// Whether a journey is on file: a record, or one that cannot be read (the restore says what is
// wrong with it). Without one there is nothing that the restore could bring home.
bool journeyOnFile() {
    if (!haveSettingsStore()) return false;
    try {
        return SettingsJourneyStore().load().has_value();
    } catch (const RuntimeError&) {
        return true;
    }
}

// Starts `jikuvane restore` with the locks, and a pipe whose other end closes when this process
// ends. Gives the reason it could not be started, or an empty text.
QString startRestore(bool setUnderWay) {
    int ended[2];
    if (::pipe2(ended, O_CLOEXEC) != 0) return QString::fromLocal8Bit(std::strerror(errno));
    const QByteArray handover = "--handed-over=" + QByteArray::number(handedLock) + ',' +
                                QByteArray::number(handedJourneyLock) + ',' +
                                QByteArray::number(ended[0]);
    std::vector<const char*> argv = {"jikuvane", "restore", handover.constData()};
    if (setUnderWay) argv.push_back("--set-under-way");
    argv.push_back(nullptr);
    const Started started =
        forkExec("/proc/self/exe", const_cast<char* const*>(argv.data()), environ, [&ended] {
            // A session of its own, and deaf to the signals of the session's end: the restore
            // is short, and its waits are bounded.
            ::setsid();
            struct sigaction ignore {};
            ignore.sa_handler = SIG_IGN;
            sigemptyset(&ignore.sa_mask);
            for (int number : {SIGHUP, SIGINT, SIGTERM}) ::sigaction(number, &ignore, nullptr);
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            // What it says goes where this process's messages go.
            ::dup2(STDERR_FILENO, STDOUT_FILENO);
            // Nothing of this process but the locks and the pipe (close_range leaves the
            // report of a failed exec open: it is marked already).
            ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
            ::fcntl(handedLock, F_SETFD, 0);
            ::fcntl(handedJourneyLock, F_SETFD, 0);
            ::fcntl(ended[0], F_SETFD, 0);
            return 0;
        });
    // ended[1] stays open until this process ends.
    ::close(ended[0]);
    if (started.pid < 0) {
        ::close(ended[1]);
        return QString::fromLocal8Bit(std::strerror(started.error));
    }
    return {};
}

void onMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    previousHandler(type, context, text);
    if (type == QtDebugMsg || type == QtInfoMsg || !connectionBroke(text)) return;
    if (handedOver.test_and_set()) {
        // Another thread saw the broken connection first and ends the process: returning to
        // Qt here would end it before that thread has handed the journey over.
        for (;;) ::pause();
    }
    // A set under way, or one that was given up on and may still land: the restore waits a
    // little to see it land before it acts on the clock.
    const bool setUnderWay = clock().setStillOut();
    if (!setUnderWay && !journeyOnFile()) {
        writeMessageToStderr(
            DisplayLoss::tr("画面（ディスプレイ）との接続が切れたため、終了します。"), QString());
        ::_exit(1);
    }
    writeMessageToStderr(DisplayLoss::tr("画面（ディスプレイ）との接続が切れたため、終了します。"
                                         "時計は jikuvane restore が元に戻します。"),
                         QString());
    const QString refused = startRestore(setUnderWay);
    if (!refused.isEmpty())
        writeMessageToStderr(
            DisplayLoss::tr("時計を戻すプログラム（jikuvane restore）を始められませんでした。"
                            "時計を変更したままなら、次に起動したときか jikuvane restore で"
                            "戻せます。"),
            refused);
    // As Qt would on return, but before any other thread of this process can act on the
    // journey; the window's atexit work has nothing left to do.
    ::_exit(1);
}

}  // namespace

void handOverOnDisplayLoss(int lockFd, int journeyLockFd) {
    if (lockFd < 0 || journeyLockFd < 0 || previousHandler) return;
    handedLock = lockFd;
    handedJourneyLock = journeyLockFd;
    previousHandler = qInstallMessageHandler(onMessage);
}

}  // namespace jikuvane

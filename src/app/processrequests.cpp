/*
 * Prepares the environment for the window toolkit, holds back Qt's messages while the application
 * object is made, and keeps the program to one running copy a user. A claim tries the runtime
 * folder and then the fallback folder: lockIn takes a flock there, and a window start that finds
 * it held by a window knocks at the socket beside it. The window that holds the lock listens on
 * that socket. One thread waits in epoll for knocks, closing signals and its own wake-up, and
 * queues each request to the object's thread.
 */
#include "app/processrequests.h"

#include "app/closingsignals.h"
#include "platform/logging.h"
#include "platform/output.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QThread>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

namespace jikuvane {

namespace {

QString placeIn(const QString& folder, const char* name) {
    // The user id keeps users apart in a shared folder: user 1000 gets jikuvane-1000.lock and
    // jikuvane-1000.socket.
    return folder + QStringLiteral("/jikuvane-%1.%2").arg(::getuid()).arg(QLatin1String(name));
}

bool socketAddress(const QString& path, sockaddr_un& address) {
    const QByteArray bytes = QFile::encodeName(path);
    // The path must leave room for the terminating zero, which the memset below supplies. A path
    // that is too long is refused, not cut, because a cut one would name a different address.
    if (bytes.size() >= qsizetype(sizeof address.sun_path)) return false;
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, bytes.constData(), size_t(bytes.size()));
    return true;
}

// --- Window system and session bus.

void preferXWayland() {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) return;
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM").trimmed();
    QStringList names;
    for (const QString& name : platform.split(u';', Qt::SkipEmptyParts)) names << name.trimmed();
    // A first entry other than Wayland, such as "offscreen", is the user's choice and stays. An
    // unset variable goes on, and so does "wayland;xcb", which ends up as "xcb;wayland".
    if (!names.isEmpty() && !names.first().startsWith(u"wayland")) return;
    // X11 first; the Wayland entries stay behind it for a display that does not open.
    names.removeAll(QStringLiteral("xcb"));
    // Reached with an empty list only when no platform was named: the result is "xcb;wayland" with
    // a Wayland display and plain "xcb" without one.
    if (names.isEmpty() && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        names << QStringLiteral("wayland");
    names.prepend(QStringLiteral("xcb"));
    qputenv("QT_QPA_PLATFORM", names.join(u';').toLocal8Bit());
}

void keepOffUnnamedSessionBus() {
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return;
    // libdbus looks for the user bus in the runtime folder itself; that one is named by the
    // environment too.
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    struct stat info {};
    if (!runtime.isEmpty() && ::stat((runtime + "/bus").constData(), &info) == 0 &&
        S_ISSOCK(info.st_mode) && info.st_uid == ::getuid())
        return;
    // Otherwise it would autolaunch a bus for the X display. An address of a type that libdbus
    // does not know makes every attempt fail at once.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
}

// --- The start without a display.

struct HeldMessage {
    QtMsgType type;
    QByteArray category;
    QString text;
};

// Globals, because a Qt message handler is a plain function with no object to keep its state in. A
// non-null heldMessages means that messages are being held.
QtMessageHandler previousHandler = nullptr;
std::vector<HeldMessage>* heldMessages = nullptr;

void writeLine(const QString& line) { writeStderr(line + u'\n'); }

void holdMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    // Qt aborts the process once the handler returns from a fatal message, so the exit with status
    // 1 has to happen in here. _exit also skips the exit handlers and static destructors of a
    // toolkit that is only half started.
    if (type == QtFatalMsg && text.contains(QLatin1String("platform plugin"))) {
        for (const QString& line : DisplayGuard::noDisplayLines()) writeLine(line);
        ::_exit(1);
    }
    // Other fatal messages go straight on: the process ends before release could pass them along.
    if (type == QtFatalMsg || !heldMessages) {
        if (previousHandler) previousHandler(type, context, text);
        return;
    }
    // The context's pointers need not outlive this call, so the category is copied.
    heldMessages->push_back({type, QByteArray(context.category), text});
}

}  // namespace

void prepareToolkitEnvironment() {
    preferXWayland();
    keepOffUnnamedSessionBus();
    // Qt's own event dispatcher; the window uses nothing that needs GLib's main loop. A value
    // that the user set stays as it is.
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB")) qputenv("QT_NO_GLIB", "1");
}

DisplayGuard::DisplayGuard() {
    // The list is there before the handler goes in, so that the first message already finds its
    // place.
    heldMessages = new std::vector<HeldMessage>;
    previousHandler = qInstallMessageHandler(holdMessage);
}

DisplayGuard::~DisplayGuard() { release(); }

void DisplayGuard::release() {
    // The destructor calls this again after an explicit release; it then finds no list and does
    // nothing.
    if (!heldMessages) return;
    // The earlier handler is back before the replay, so that the messages reach it and do not go
    // into the list being walked.
    qInstallMessageHandler(previousHandler);
    std::vector<HeldMessage>* held = std::exchange(heldMessages, nullptr);
    for (const HeldMessage& message : *held) {
        // File, line and function were not kept; a replayed message carries its type, category and
        // text.
        const QMessageLogContext context(
            nullptr, 0, nullptr,
            message.category.isEmpty() ? nullptr : message.category.constData());
        qt_message_output(message.type, context, message.text);
    }
    delete held;
}

QStringList DisplayGuard::noDisplayLines() {
    // Written before the application object exists, so before any translation is loaded: the
    // English line and the Japanese line, for whoever reads it.
    return {
        QStringLiteral("jikuvane: no display found. Start Jikuvane in a desktop session, or "
                       "name a display with DISPLAY (X11) or WAYLAND_DISPLAY."),
        QStringLiteral("jikuvane: 画面（ディスプレイ）が見つかりません。デスクトップのセッションで"
                       "起動するか、DISPLAY（X11）か WAYLAND_DISPLAY で画面を指定してください。")};
}

// --- Requests.

ProcessRequests::ProcessRequests(QObject* parent) : QObject(parent) {
    // On failure this stays -1, and listenIn and watchTerminationSignals then do nothing. The lock
    // does not depend on it.
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
}

ProcessRequests::~ProcessRequests() {
    // The thread uses this object and its descriptors, so it has to end before anything is closed.
    if (waiter_.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
        waiter_.join();
    }
    if (wake_ != -1) ::close(wake_);
    if (watchesSignals_) SignalPipe::close();
    if (listener_ != -1) ::close(listener_);
    if (epoll_ != -1) ::close(epoll_);
    // The lock goes last, so that no other copy can claim the folder while this one is still
    // closing its listener. The socket's file stays behind; the next holder removes it in
    // listenIn. Closing drops the flock unless another process still has the same open file.
    if (lockFd_ != -1) ::close(lockFd_);
}

void ProcessRequests::watch(Source source, int fd) {
    const auto add = [this](Source what, int watched) {
        epoll_event event{};
        event.events = EPOLLIN;
        // The source goes in the upper 32 bits and the descriptor in the lower: Signals (2) on
        // descriptor 7 gives 0x200000007, which waitForRequests takes apart again.
        event.data.u64 = std::uint64_t(what) << 32 | std::uint32_t(watched);
        return ::epoll_ctl(epoll_, EPOLL_CTL_ADD, watched, &event) == 0;
    };
    add(source, fd);
    // A source added later needs no second thread: epoll reports it to the wait already under way.
    if (waiter_.joinable()) return;
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Without the wake-up descriptor no thread is started, since the destructor would have no
    // means to end its wait.
    if (wake_ < 0 || !add(Source::Wake, wake_)) return;
    // The signals go to the other threads: here they would only cut the wait short.
    sigset_t signals, previous;
    sigemptyset(&signals);
    for (int number : closingSignals()) sigaddset(&signals, number);
    // A new thread inherits the signal mask of its creator. The signals are therefore blocked just
    // around the start, and this thread's own mask is put back afterwards.
    pthread_sigmask(SIG_BLOCK, &signals, &previous);
    waiter_ = std::thread([this] { waitForRequests(); });
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

ProcessRequests::Lock ProcessRequests::lockIn(const QString& folder, QString* why,
                                              const QByteArray& role) {
    // `why` stays empty here, and the claims then leave this folder out of their list of reasons.
    if (folder.isEmpty()) return Lock::Unusable;
    const QByteArray path = QFile::encodeName(placeIn(folder, "lock"));
    // O_NOFOLLOW refuses a symbolic link in the file's place, so the truncation below cannot hit
    // the file it points to. O_CLOEXEC keeps programs started from here from inheriting the
    // descriptor, which would keep the lock alive after this process ends.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        *why = QStringLiteral("%1: %2").arg(QFile::decodeName(path),
                                            QString::fromLocal8Bit(std::strerror(errno)));
        return Lock::Unusable;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::getuid()) {
        *why = QStringLiteral("%1: not a file of this user").arg(QFile::decodeName(path));
        ::close(fd);
        return Lock::Unusable;
    }
    // LOCK_NB gives EWOULDBLOCK at once when the lock is held elsewhere. The file is rewritten
    // only after this succeeds, so a failed attempt leaves the holder's entry as it was.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Kept because close may change errno.
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) return Lock::Held;
        *why = QStringLiteral("%1: %2").arg(QFile::decodeName(path),
                                            QString::fromLocal8Bit(std::strerror(error)));
        return Lock::Unusable;
    }
    // For people who look: who holds it. Only the role is read back (holderRole).
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    // Three lines, such as "4711", "myhost" and "window". holderRole counts on the role being the
    // third.
    const QByteArray owner =
        QByteArray::number(qint64(::getpid())) + '\n' + host + '\n' + role + '\n';
    // Emptied first, or a shorter entry would keep the tail of a longer one. The lock counts even
    // if this writing fails.
    if (::ftruncate(fd, 0) == 0) {
        [[maybe_unused]] const ssize_t n = ::pwrite(fd, owner.constData(), size_t(owner.size()), 0);
    }
    lockFd_ = fd;
    return Lock::Taken;
}

bool ProcessRequests::adoptLock(int fd, const QString& fallbackFolder) {
    struct stat held {};
    // On every false return `fd` stays open and remains the caller's.
    if (lockFd_ != -1 || fd < 0 || ::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode) ||
        held.st_uid != ::getuid())
        return false;
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    for (const QString& folder : {runtime, fallbackFolder}) {
        if (folder.isEmpty()) continue;
        struct stat named {};
        const QByteArray path = QFile::encodeName(placeIn(folder, "lock"));
        // Equal device and inode show that the lock's path still leads to the file behind `fd`.
        // Had the file been replaced, a new start would lock the other one and both would run.
        if (::lstat(path.constData(), &named) != 0 || named.st_dev != held.st_dev ||
            named.st_ino != held.st_ino)
            continue;
        // Held through this open file already when it was handed over; one held by another
        // open file refuses.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return false;
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        // From here on the descriptor belongs to this object, and the destructor closes it.
        lockFd_ = fd;
        return true;
    }
    return false;
}

bool ProcessRequests::knock(const QString& folder) {
    sockaddr_un address{};
    if (!socketAddress(placeIn(folder, "socket"), address)) return false;
    // One try every 50 ms, at 0, 50 and so on up to 2000: 41 tries at most. Only the sleeps are
    // counted.
    for (int waited = 0;; waited += 50) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) return false;
        // The connection itself is the request and no byte is sent. errno is kept because the
        // calls that follow may change it.
        const int done = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        const int error = errno;
        ucred peer{};
        socklen_t size = sizeof peer;
        // A full backlog (EAGAIN) is a copy that is busy, not none.
        const bool answered =
            (done == 0 && ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
             peer.uid == ::getuid()) ||
            (done != 0 && error == EAGAIN);
        ::close(fd);
        if (answered) return true;
        // The holder may be between its lock and its socket.
        if (waited >= kKnockMs) return false;
        QThread::msleep(50);
    }
}

void ProcessRequests::listenIn(const QString& folder) {
    sockaddr_un address{};
    // Without epoll nobody would accept the connections, so no socket is made.
    if (epoll_ < 0 || !socketAddress(placeIn(folder, "socket"), address)) return;
    // Only the holder of the lock gets here: whatever is at the address is left over.
    ::unlink(address.sun_path);
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    // The mode is narrowed to 0600 before listen; until listen succeeds the kernel refuses
    // connections, so none gets in under a wider mode.
    if (listener_ >= 0 &&
        (::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
         ::chmod(address.sun_path, 0600) != 0 || ::listen(listener_, 4) != 0)) {
        // close may change errno, which the log entry below still needs.
        const int error = errno;
        ::close(listener_);
        listener_ = -1;
        errno = error;
    }
    if (listener_ < 0) {
        // A second start then cannot knock here to bring this window to the front.
        logIgnoredErrno(
            lcApp(),
            QStringLiteral("Listening at %1 failed").arg(QString::fromLocal8Bit(address.sun_path)),
            errno);
        return;
    }
    watch(Source::Peers, listener_);
}

ProcessRequests::Claim ProcessRequests::claimSingleInstance(const QString& fallbackFolder) {
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    QStringList tried;
    // Only an unusable folder leads on to the next one. A held lock ends the search, because
    // taking the fallback folder's lock instead would let two copies run.
    for (const QString& folder : {runtime, fallbackFolder}) {
        QString why;
        switch (lockIn(folder, &why)) {
            case Lock::Taken:
                // The lock alone settles the claim: if listening fails, this is still the running
                // copy.
                listenIn(folder);
                return Claim::Running;
            case Lock::Held:
                // A journey from the command line does not answer a knock: it is not a window.
                if (holderRole(folder) == "travel") {
                    refusal_ = QCoreApplication::translate(
                        "jikuvane::ProcessRequests",
                        "コマンドライン（jikuvane travel）で時計を変更しています。"
                        "その旅が終わってから起動してください。");
                    return Claim::Refused;
                }
                // Also reached when the role could not be read; an unknown holder is treated as a
                // window.
                if (knock(folder)) return Claim::OtherAnswered;
                refusal_ = tr("Jikuvane はすでに起動しているようですが、応答がありません。"
                              "二つ同時には動かせないため、起動しません。"
                              "前のプログラムを終了してから、もう一度起動してください。\n"
                              "（ロックファイル %1 が使用中です）",
                              "%1: the lock file")
                               .arg(placeIn(folder, "lock"));
                return Claim::Refused;
            case Lock::Unusable:
                // One reason for each folder that failed, shown on lines of their own under the
                // refusal.
                if (!why.isEmpty()) tried << why;
                break;
        }
    }
    refusal_ = tr("Jikuvane が一つだけ動くようにするためのロックファイルを作れなかったため、"
                  "起動しません。実行時フォルダー（XDG_RUNTIME_DIR）か設定フォルダーに"
                  "書き込めるようにしてください。") +
               u'\n' + tried.join(u'\n');
    return Claim::Refused;
}

QByteArray ProcessRequests::holderRole(const QString& folder) {
    QFile file(placeIn(folder, "lock"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    // Read without the lock, so the holder may just have emptied the file; with fewer than three
    // lines the role is empty. A full entry ends in a newline and splits into four parts, the last
    // one empty.
    const QList<QByteArray> lines = file.read(1024).split('\n');
    return lines.size() > 2 ? lines[2] : QByteArray();
}

ProcessRequests::Claim ProcessRequests::claimForCommandLine(const QString& fallbackFolder) {
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    QStringList tried;
    for (const QString& folder : {runtime, fallbackFolder}) {
        QString why;
        // The role written here is what a later start reads to learn that a journey, not a window,
        // holds the lock.
        switch (lockIn(folder, &why, "travel")) {
            case Lock::Taken:
                return Claim::Running;
            case Lock::Held:
                // An empty or unknown role gets the message about the open window.
                refusal_ = holderRole(folder) == "travel"
                               ? QCoreApplication::translate(
                                     "jikuvane::ProcessRequests",
                                     "別の jikuvane travel が時計を変更しています。"
                                     "時計の旅は一台に一つずつです。")
                               : QCoreApplication::translate(
                                     "jikuvane::ProcessRequests",
                                     "Jikuvane のウィンドウが開いています。"
                                     "時計の旅は一台に一つずつのため、ウィンドウを閉じてから"
                                     "もう一度実行してください。");
                return Claim::Refused;
            case Lock::Unusable:
                if (!why.isEmpty()) tried << why;
                break;
        }
    }
    refusal_ =
        QCoreApplication::translate(
            "jikuvane::ProcessRequests",
            "Jikuvane が一つだけ動くようにするためのロックファイルを作れません。"
            "実行時フォルダー（XDG_RUNTIME_DIR）か設定フォルダーに書き込めるようにしてください。") +
        u' ' + tried.join(QStringLiteral("; "));
    return Claim::Refused;
}

void ProcessRequests::watchTerminationSignals() {
    // A second call changes nothing: the pipe is opened and watched once.
    if (epoll_ < 0 || watchesSignals_) return;
    if (!SignalPipe::open()) {
        logIgnoredErrno(lcApp(), QStringLiteral("Making the pipe of the closing signals failed"),
                        errno);
        return;
    }
    // Tells the destructor that the signal pipe is this object's to close.
    watchesSignals_ = true;
    watch(Source::Signals, SignalPipe::readEnd());
}

void ProcessRequests::waitForRequests() {
    for (;;) {
        epoll_event events[4];
        // Waits without a time limit. An interrupted wait gives -1 with EINTR, the loop below then
        // has nothing to do, and the wait starts again. Four places are enough for the three kinds
        // of source.
        const int ready = ::epoll_wait(epoll_, events, 4, -1);
        if (ready < 0 && errno != EINTR) return;
        for (int i = 0; i < ready; ++i) {
            const int fd = int(std::uint32_t(events[i].data.u64));
            switch (Source(events[i].data.u64 >> 32)) {
                case Source::Wake:
                    // Ends the thread at once, even with other requests in the same batch: the
                    // object is being destroyed.
                    return;
                case Source::Peers:
                    acceptPeers(fd);
                    break;
                case Source::Signals:
                    readSignals();
                    break;
            }
        }
    }
}

// On the waiting thread: what is found there is emitted on the object's own thread.

void ProcessRequests::acceptPeers(int listener) {
    // Takes all waiting connections in one go. The listener does not block, so accept4 fails when
    // none is left and the loop ends.
    for (;;) {
        const int peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer < 0) return;
        // Only this user's own programs may ask (the folder is the user's, but check anyway).
        ucred credentials{};
        socklen_t size = sizeof credentials;
        const bool own = ::getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 &&
                         credentials.uid == ::getuid();
        ::close(peer);
        // Queued, so the signal is emitted by the object's own event loop. Qt discards a queued
        // call whose object is destroyed before it runs.
        if (own)
            QMetaObject::invokeMethod(
                this, [this] { Q_EMIT activationRequested(); }, Qt::QueuedConnection);
    }
}

void ProcessRequests::readSignals() {
    for (const CaughtSignal& caught : SignalPipe::take()) {
        // Copied by value into the call below, which runs later on another thread, when the list
        // from take() is gone.
        const int number = caught.number;
        QMetaObject::invokeMethod(
            this, [this, number] { Q_EMIT terminationRequested(number); }, Qt::QueuedConnection);
    }
}

}  // namespace jikuvane

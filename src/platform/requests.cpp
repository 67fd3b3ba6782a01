/*
 * Turns termination signals and knocks from a second start into Qt signals, through one epoll
 * descriptor watched by a single notifier. The lock file decides which process runs; the socket
 * beside it only carries the knock. Signal numbers go from the handler through a pipe to dispatch,
 * which emits them from the event loop. The pipe is global because a signal handler receives no
 * object pointer.
 */
#include "platform/requests.h"

#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace jikuvane {

namespace {

int signalPipe[2] = {-1, -1};
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Runs in signal context, so it calls only write(), which is async-signal-safe, and restores errno
// for the code it interrupted.
void onSignal(int number) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

QString runtimePath(const QString& name) {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty()) dir = QDir::tempPath();
    return dir + QStringLiteral("/jikuvane-%1.%2").arg(::getuid()).arg(name);
}

bool socketAddress(const QString& path, sockaddr_un& address) {
    const QByteArray bytes = QFile::encodeName(path);
    // An equal length is refused too, to keep room for the terminating zero: with a 108-byte
    // sun_path the longest path is 107 bytes.
    if (bytes.size() >= qsizetype(sizeof address.sun_path)) return false;
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, bytes.constData(), size_t(bytes.size()));
    return true;
}

}  // namespace

ProcessRequests::ProcessRequests(QObject* parent) : QObject(parent) {
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    if (epoll_ < 0) return;
    notifier_ = new QSocketNotifier(epoll_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &ProcessRequests::dispatch);
}

ProcessRequests::~ProcessRequests() {
    // An open pipe means the handlers were installed; the three signals get their default action
    // back.
    if (signalPipe[0] != -1) {
        struct sigaction action {};
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        for (int number : kSignals) ::sigaction(number, &action, nullptr);
    }
    if (listener_ != -1) ::close(listener_);
    if (epoll_ != -1) ::close(epoll_);
}

void ProcessRequests::watch(int fd) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = fd;
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event);
}

bool ProcessRequests::claimSingleInstance() {
    lock_ = std::make_unique<QLockFile>(runtimePath(QStringLiteral("lock")));
    // A lock whose process is gone counts as stale however young it is.
    lock_->setStaleLockTime(0);
    sockaddr_un address{};
    const bool haveAddress = socketAddress(runtimePath(QStringLiteral("socket")), address);
    if (!lock_->tryLock(200)) {
        // Another copy holds the lock: knock at its door, which brings its window up.
        if (lock_->error() == QLockFile::LockFailedError) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            // Connecting is the whole message: no bytes are sent, and the result is false even if
            // the connection fails.
            if (fd >= 0 && haveAddress)
                ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
            if (fd >= 0) ::close(fd);
            return false;
        }
        // No lock can be made at all (no runtime folder): run without one.
        return true;
    }
    // From here the lock is held, so socket trouble still returns true; only the knock is lost. A
    // socket file left by an earlier run must go first, or bind fails with EADDRINUSE.
    if (!haveAddress || epoll_ < 0) return true;
    ::unlink(address.sun_path);
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener_ < 0) return true;
    if (::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(address.sun_path, 0600) != 0 || ::listen(listener_, 4) != 0) {
        ::close(listener_);
        // Keeps the destructor from closing the same descriptor again.
        listener_ = -1;
        return true;
    }
    watch(listener_);
    return true;
}

void ProcessRequests::watchTerminationSignals() {
    if (epoll_ < 0 || signalPipe[0] != -1) return;
    // Non-blocking, so that the handler cannot hang on a full pipe and the read loop in dispatch
    // stops at an empty one. The pipe must exist before the handlers that write to it.
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    watch(signalPipe[0]);
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : kSignals) ::sigaction(number, &action, nullptr);
}

void ProcessRequests::acceptPeers() {
    for (;;) {
        const int peer = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        // The listener is non-blocking, so an empty queue ends the loop here.
        if (peer < 0) return;
        // Only this user's own programs may ask (the folder is the user's, but check anyway).
        ucred credentials{};
        socklen_t size = sizeof credentials;
        const bool own = ::getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 &&
                         credentials.uid == ::getuid();
        ::close(peer);
        if (own) Q_EMIT activationRequested();
    }
}

void ProcessRequests::dispatch() {
    epoll_event events[4];
    // A zero timeout returns at once, so the event loop is never held up.
    const int ready = ::epoll_wait(epoll_, events, 4, 0);
    for (int i = 0; i < ready; ++i) {
        if (events[i].data.fd == listener_) {
            acceptPeers();
        } else if (events[i].data.fd == signalPipe[0]) {
            unsigned char byte = 0;
            while (::read(signalPipe[0], &byte, 1) == 1) Q_EMIT terminationRequested(byte);
        }
    }
}

}  // namespace jikuvane

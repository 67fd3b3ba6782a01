/*
 * Turns signals into two-byte records in a non-blocking pipe, so that ordinary code can handle
 * them later. open() makes the pipe and installs onSignal(), which writes a record unless the
 * signal stems from the process's own write; take() drains the records, and close() undoes the
 * setup. The pipe ends and the SIGCHLD flag are process-wide and have no lock, so open() and
 * close() must not overlap.
 */
#include "app/closingsignals.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <utility>

namespace jikuvane {

const std::vector<int>& closingSignals() {
    static const std::vector<int> numbers = [] {
        std::vector<int> list{SIGTERM, SIGINT,  SIGHUP,  SIGQUIT,   SIGUSR1,
                              SIGUSR2, SIGALRM, SIGPIPE, SIGPOLL,   SIGVTALRM,
                              SIGPROF, SIGXCPU, SIGXFSZ, SIGSTKFLT, SIGPWR};
        // In glibc SIGRTMIN and SIGRTMAX are known only at run time, hence the loop.
        for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) list.push_back(number);
        return list;
    }();
    return numbers;
}

bool fromOwnWrite(int number, const siginfo_t* info) {
    // The kernel sends both to the writer itself, as if the writer had sent them.
    return (number == SIGPIPE || number == SIGXFSZ) && info && info->si_code == SI_USER &&
           info->si_pid == ::getpid();
}

namespace {

int pipeEnds[2] = {-1, -1};
bool childrenReported = false;

void onSignal(int number, siginfo_t* info, void*) {
    if (fromOwnWrite(number, info)) return;
    // write() may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    // One record of two bytes: a write of up to PIPE_BUF bytes into a pipe is never split.
    const unsigned char record[2] = {
        static_cast<unsigned char>(number),
        static_cast<unsigned char>(info && info->si_code == SI_KERNEL)};
    [[maybe_unused]] const ssize_t n = ::write(pipeEnds[1], record, sizeof record);
    errno = saved;
}

void setAction(int number, void (*handler)(int, siginfo_t*, void*), int flags) {
    struct sigaction action {};
    if (handler) {
        action.sa_sigaction = handler;
        action.sa_flags = SA_SIGINFO | flags;
    } else {
        action.sa_handler = SIG_DFL;
    }
    sigemptyset(&action.sa_mask);
    ::sigaction(number, &action, nullptr);
}

}  // namespace

bool SignalPipe::open(Children children) {
    // The pipe comes before the handlers, which write to it.
    if (pipeEnds[0] == -1) {
        if (::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
        for (int number : closingSignals()) setAction(number, onSignal, SA_RESTART);
    }
    // Checked apart from the pipe, so a later open() can still add SIGCHLD.
    if (children == Children::Reported && !childrenReported) {
        setAction(SIGCHLD, onSignal, SA_RESTART | SA_NOCLDSTOP);
        childrenReported = true;
    }
    return true;
}

void SignalPipe::close() {
    if (pipeEnds[0] == -1) return;
    // Handlers go first, so none is installed once the descriptors are closed.
    for (int number : closingSignals()) setAction(number, nullptr, 0);
    if (std::exchange(childrenReported, false)) setAction(SIGCHLD, nullptr, 0);
    for (int& end : pipeEnds) ::close(std::exchange(end, -1));
}

int SignalPipe::readEnd() { return pipeEnds[0]; }

std::vector<CaughtSignal> SignalPipe::take() {
    std::vector<CaughtSignal> caught;
    unsigned char record[2];
    // An empty pipe gives -1 (EAGAIN), which ends the loop.
    while (pipeEnds[0] != -1 && ::read(pipeEnds[0], record, sizeof record) == sizeof record)
        caught.push_back({record[0], record[1] != 0});
    return caught;
}

}  // namespace jikuvane

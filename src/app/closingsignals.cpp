#include "app/closingsignals.h"

#include <unistd.h>

namespace jikuvane {

const std::vector<int>& closingSignals() {
    static const std::vector<int> numbers = [] {
        std::vector<int> list{SIGTERM, SIGINT,  SIGHUP,  SIGQUIT,   SIGUSR1,
                              SIGUSR2, SIGALRM, SIGPIPE, SIGPOLL,   SIGVTALRM,
                              SIGPROF, SIGXCPU, SIGXFSZ, SIGSTKFLT, SIGPWR};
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

void handleClosingSignals(void (*handler)(int, siginfo_t*, void*), int flags) {
    struct sigaction action {};
    action.sa_sigaction = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO | flags;
    for (int number : closingSignals()) ::sigaction(number, &action, nullptr);
}

void defaultClosingSignals() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int number : closingSignals()) ::sigaction(number, &action, nullptr);
}

}  // namespace jikuvane

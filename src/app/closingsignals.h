#pragma once

#include <csignal>
#include <vector>

namespace jikuvane {

// The signals that end the program the ordinary way (the clock home first), instead of ending
// it at once as they would by default: every catchable signal whose default action ends the
// process, but for those that report a fault of the process itself (SIGSEGV, SIGBUS, SIGILL,
// SIGFPE, SIGTRAP, SIGSYS, SIGABRT). Those keep their default: the state they find cannot be
// trusted to run a close on, and abort() (Qt's fatal messages, assertions) means to end then.
// A journey they end stays in its record, which brings the clock home at the next start, as
// after a crash. The real-time signals are among the closing ones.
const std::vector<int>& closingSignals();

// Whether a signal came from this process's own write: SIGPIPE (a pipe or socket without a
// reader) and SIGXFSZ (the file size limit) are then only the report of a failed write, which
// the write gives back as well (EPIPE, EFBIG). Such a signal is dropped: no message that
// cannot be written ends a journey half-way. Sent by another process, they close as the others.
bool fromOwnWrite(int number, const siginfo_t* info);

// Installs `handler` for every closing signal.
void handleClosingSignals(void (*handler)(int, siginfo_t*, void*), int flags);
// Puts every closing signal back to its default action.
void defaultClosingSignals();

}  // namespace jikuvane

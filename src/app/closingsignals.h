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

// A signal that came through the signal pipe.
struct CaughtSignal {
    int number;
    // Sent by the kernel rather than by a process: a terminal's SIGINT or SIGQUIT, which goes
    // to every process of the terminal's foreground group, so to a program started here too.
    bool fromKernel;
};

// The one pipe through which the signals of this process reach the program: the handler only
// writes the signal's number and whether the kernel sent it (async-signal-safe), and whoever
// waits for signals reads them from readEnd(), on its event loop or a thread of its own. A
// process has one action per signal, so it has one pipe.
class SignalPipe {
  public:
    enum class Children {
        Ignored,   // SIGCHLD keeps its default action
        Reported,  // SIGCHLD comes through the pipe too (when a child ends, not when it stops)
    };
    // Opens the pipe and catches every closing signal, and, with Children::Reported, SIGCHLD;
    // system calls that a signal interrupts go on (SA_RESTART). True when the pipe is open
    // (also when it was already). False (nothing changed) when no pipe can be made.
    static bool open(Children children = Children::Ignored);
    // Puts the signals back to their default actions and closes the pipe.
    static void close();
    // The end that becomes readable when a signal came; -1 while the pipe is closed.
    static int readEnd();
    // The signals the pipe holds, in the order they came; never waits.
    static std::vector<CaughtSignal> take();
};

}  // namespace jikuvane

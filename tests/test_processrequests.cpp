// What reaches the running program from outside its window: the termination signals and a
// second start asking it to come to the front. Each must arrive, once, as a signal of the
// object on the thread of the event loop, whatever thread the kernel hands it to. Beneath it,
// the signal pipe that the window and the command line share: what comes through it, and who
// sent it.

#include "app/closingsignals.h"
#include "app/processrequests.h"
#include "isolation.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

using namespace jikuvane;

class ProcessRequestsTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void requestsReachTheEventLoop_data();
    void requestsReachTheEventLoop();
    void signalPipeTellsWhatCame_data();
    void signalPipeTellsWhatCame();
    void signalPipeActions();
};

namespace {

// How a signal is raised in a row of signalPipeTellsWhatCame.
enum class Sender {
    Self,          // kill() by this process
    Other,         // kill() by another process (a child)
    ChildEnds,     // a child ends (SIGCHLD)
    ChildStops,    // a child stops and goes on (SIGCHLD, unless only ends count)
    WriteNowhere,  // this process writes into a pipe without a reader (SIGPIPE)
    Terminal,      // Ctrl+C typed on the controlling terminal
};

// Puts the signals back as they were, whatever a row left.
struct PipeClosed {
    ~PipeClosed() { SignalPipe::close(); }
};

// Waits for the pipe to hold something, at most `ms` (a signal that cuts the wait short is
// what it waits for: it looks again).
bool pipeReadable(int ms) {
    pollfd poll{SignalPipe::readEnd(), POLLIN, 0};
    int ready;
    do ready = ::poll(&poll, 1, ms);
    while (ready < 0 && errno == EINTR);
    return ready > 0;
}

// A child that does `work` and ends with its result as its status.
pid_t forkDoing(int (*work)(int), int argument) {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(work(argument));
    return pid;
}

int exitStatus(pid_t pid) {
    int wait = 0;
    if (::waitpid(pid, &wait, 0) != pid) return -1;
    return WIFEXITED(wait) ? WEXITSTATUS(wait) : -1;
}

// In a session of its own, with the terminal `path` as its controlling terminal, the pipe open:
// tells `ready` and gives what the pipe held first once something came, as
// number * 2 + fromKernel (0: nothing within 5 s).
int catchOnTerminal(const char* path, int ready) {
    ::setsid();
    if (::open(path, O_RDWR) < 0 || !SignalPipe::open()) return 0;
    [[maybe_unused]] const ssize_t n = ::write(ready, "r", 1);
    if (!pipeReadable(5000)) return 0;
    const std::vector<CaughtSignal> caught = SignalPipe::take();
    return caught.empty() ? 0 : caught.front().number * 2 + caught.front().fromKernel;
}

// Ctrl+C on a terminal of its own, read by a child that has it as its controlling terminal.
std::vector<CaughtSignal> caughtFromTerminal() {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return {};
    const QByteArray path = ::ptsname(master);
    int ready[2];
    if (::pipe(ready) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) ::_exit(catchOnTerminal(path.constData(), ready[1]));
    ::close(ready[1]);
    char byte;
    if (::read(ready[0], &byte, 1) == 1) {
        [[maybe_unused]] const ssize_t n = ::write(master, "\x03", 1);
    }
    ::close(ready[0]);
    const int status = exitStatus(child);
    ::close(master);
    if (status <= 0) return {};
    return {{status / 2, status % 2 == 1}};
}

// Raises `number` as `sender` does, and gives what came through the pipe.
std::vector<CaughtSignal> caughtAfter(Sender sender, int number) {
    switch (sender) {
        case Sender::Self:
            ::kill(::getpid(), number);
            break;
        case Sender::Other:
            // The child has ended, and its signal been handled, when waitpid gives its status.
            exitStatus(forkDoing([](int signal) { return ::kill(::getppid(), signal); }, number));
            break;
        case Sender::ChildEnds:
            exitStatus(forkDoing([](int) { return 0; }, 0));
            break;
        case Sender::ChildStops: {
            const pid_t child = forkDoing([](int) { return ::pause(); }, 0);
            int wait = 0;
            ::kill(child, SIGSTOP);
            ::waitpid(child, &wait, WUNTRACED);
            ::kill(child, SIGCONT);
            ::waitpid(child, &wait, WCONTINUED);
            // Only the stop and the going on: the child is ended after the pipe is read.
            std::vector<CaughtSignal> caught = SignalPipe::take();
            ::kill(child, SIGKILL);
            ::waitpid(child, &wait, 0);
            return caught;
        }
        case Sender::WriteNowhere: {
            int ends[2];
            if (::pipe(ends) != 0) return {};
            ::close(ends[0]);
            const bool refused = ::write(ends[1], "x", 1) < 0 && errno == EPIPE;
            ::close(ends[1]);
            if (!refused) return {{-1, false}};
            break;
        }
        case Sender::Terminal:
            return caughtFromTerminal();
    }
    // What the kernel has handed over is in the pipe now; a little longer for anything late.
    pipeReadable(50);
    return SignalPipe::take();
}

}  // namespace

void ProcessRequestsTest::requestsReachTheEventLoop_data() {
    QTest::addColumn<int>("signalNumber");  // 0: a second start instead
    QTest::addColumn<int>("times");
    QTest::newRow("SIGTERM") << int(SIGTERM) << 1;
    QTest::newRow("SIGINT") << int(SIGINT) << 1;
    QTest::newRow("SIGHUP twice") << int(SIGHUP) << 2;
    QTest::newRow("a second start") << 0 << 1;
    QTest::newRow("three more starts") << 0 << 3;
}

void ProcessRequestsTest::requestsReachTheEventLoop() {
    QFETCH(int, signalNumber);
    QFETCH(int, times);
    QTemporaryDir fallback(test::isolatedFolder() + QStringLiteral("/fallback-XXXXXX"));
    QVERIFY(fallback.isValid());

    // Each row has a requests object of its own: one that is gone gives the signals back.
    ProcessRequests requests;
    QCOMPARE(requests.claimSingleInstance(fallback.path()), ProcessRequests::Claim::Running);
    requests.watchTerminationSignals();
    QList<int> signalsSeen;
    int activations = 0;
    // Direct connections: the thread that emits is the thread that runs them.
    QList<QThread*> threads;
    connect(
        &requests, &ProcessRequests::terminationRequested, this,
        [&](int number) {
            signalsSeen << number;
            threads << QThread::currentThread();
        },
        Qt::DirectConnection);
    connect(
        &requests, &ProcessRequests::activationRequested, this,
        [&] {
            ++activations;
            threads << QThread::currentThread();
        },
        Qt::DirectConnection);

    for (int i = 0; i < times; ++i) {
        if (signalNumber) {
            QCOMPARE(::kill(::getpid(), signalNumber), 0);
            // One at a time: the kernel keeps one pending signal of a kind, not two.
            QTRY_COMPARE(signalsSeen.size(), i + 1);
        } else {
            ProcessRequests second;
            QCOMPARE(second.claimSingleInstance(fallback.path()),
                     ProcessRequests::Claim::OtherAnswered);
        }
    }
    if (signalNumber) {
        QCOMPARE(signalsSeen, QList<int>(times, signalNumber));
        QCOMPARE(activations, 0);
    } else {
        QTRY_COMPARE(activations, times);
        QVERIFY(signalsSeen.isEmpty());
    }
    QCOMPARE(threads, QList<QThread*>(times, thread()));
    // Nothing more comes.
    QTest::qWait(50);
    QCOMPARE(signalsSeen.size() + activations, times);
}

void ProcessRequestsTest::signalPipeTellsWhatCame_data() {
    QTest::addColumn<int>("sender");  // Sender
    QTest::addColumn<int>("number");
    QTest::addColumn<bool>("children");       // SIGCHLD reported
    QTest::addColumn<int>("expectedNumber");  // 0: nothing comes
    QTest::addColumn<bool>("fromKernel");
    const auto row = [](const char* name, Sender sender, int number, bool children, int expected,
                        bool fromKernel) {
        QTest::newRow(name) << int(sender) << number << children << expected << fromKernel;
    };
    row("SIGTERM sent by this process", Sender::Self, SIGTERM, false, SIGTERM, false);
    row("SIGHUP sent by another process", Sender::Other, SIGHUP, false, SIGHUP, false);
    // Only this process's own write makes SIGPIPE a mere report of the failure.
    row("SIGPIPE sent by another process", Sender::Other, SIGPIPE, false, SIGPIPE, false);
    row("SIGPIPE of a write without a reader", Sender::WriteNowhere, SIGPIPE, false, 0, false);
    row("a child ends, children reported", Sender::ChildEnds, SIGCHLD, true, SIGCHLD, false);
    row("a child ends, children not asked for", Sender::ChildEnds, SIGCHLD, false, 0, false);
    row("a child stops and goes on", Sender::ChildStops, SIGCHLD, true, 0, false);
    row("Ctrl+C on the terminal", Sender::Terminal, SIGINT, false, SIGINT, true);
}

void ProcessRequestsTest::signalPipeTellsWhatCame() {
    QFETCH(int, sender);
    QFETCH(int, number);
    QFETCH(bool, children);
    QFETCH(int, expectedNumber);
    QFETCH(bool, fromKernel);
    PipeClosed closed;
    if (Sender(sender) != Sender::Terminal) {
        QVERIFY(SignalPipe::open(children ? SignalPipe::Children::Reported
                                          : SignalPipe::Children::Ignored));
        QVERIFY(SignalPipe::readEnd() >= 0);
    }
    const std::vector<CaughtSignal> caught = caughtAfter(Sender(sender), number);
    if (!expectedNumber) {
        QCOMPARE(caught.size(), size_t(0));
        return;
    }
    QCOMPARE(caught.size(), size_t(1));
    QCOMPARE(caught.front().number, expectedNumber);
    QCOMPARE(caught.front().fromKernel, fromKernel);
}

void ProcessRequestsTest::signalPipeActions() {
    // Interrupted system calls go on; a stopped child is no news; closed, the defaults are back.
    const auto flagsOf = [](int number) {
        struct sigaction action {};
        ::sigaction(number, nullptr, &action);
        return action.sa_flags & (SA_SIGINFO | SA_RESTART | SA_NOCLDSTOP);
    };
    const auto handled = [](int number) {
        struct sigaction action {};
        ::sigaction(number, nullptr, &action);
        return (action.sa_flags & SA_SIGINFO) && action.sa_sigaction != nullptr;
    };
    {
        PipeClosed closed;
        QVERIFY(SignalPipe::open());
        QVERIFY(!handled(SIGCHLD));
        for (int number : closingSignals()) QCOMPARE(flagsOf(number), SA_SIGINFO | SA_RESTART);
        // Asked for again, with the children: the same pipe.
        const int end = SignalPipe::readEnd();
        QVERIFY(SignalPipe::open(SignalPipe::Children::Reported));
        QCOMPARE(SignalPipe::readEnd(), end);
        QCOMPARE(flagsOf(SIGCHLD), SA_SIGINFO | SA_RESTART | SA_NOCLDSTOP);
        // Kept apart from the program started meanwhile.
        QVERIFY(::fcntl(end, F_GETFD) & FD_CLOEXEC);
    }
    QCOMPARE(SignalPipe::readEnd(), -1);
    QVERIFY(SignalPipe::take().empty());
    for (int number : closingSignals()) {
        struct sigaction action {};
        ::sigaction(number, nullptr, &action);
        QVERIFY2(action.sa_handler == SIG_DFL, qPrintable(QString::number(number)));
    }
    QVERIFY(!handled(SIGCHLD));
}

QTEST_GUILESS_MAIN(ProcessRequestsTest)
#include "test_processrequests.moc"

#include "app/travelcommand.h"

#include "app/closingsignals.h"
#include "app/commandline.h"
#include "app/processrequests.h"
#include "app/spawn.h"
#include "platform/capabilities.h"
#include "platform/clock/choice.h"
#include "platform/journeylock.h"
#include "platform/logging.h"
#include "platform/output.h"
#include "platform/privateclock/supervisorcommand.h"
#include "platform/runtime.h"
#include "platform/settingsstore.h"
#include "platform/text/localtime.h"
#include "platform/timedated/timedated.h"
#include "settings/journey.h"
#include "travel/controller.h"
#include "travel/headless.h"
#include "travel/journey.h"

#include <linux/capability.h>
#include <linux/securebits.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

extern char** environ;

namespace jikuvane {

namespace {

void writeLineTo(void (*write)(const QString&), const QString& line) { write(line + u'\n'); }

// A message on one line: its lines joined, the details in brackets.
QString oneLine(const QString& text, const QString& details = {}) {
    QString line = QString(text).replace(u'\n', u' ');
    if (!details.isEmpty())
        line += QStringLiteral(" (%1)").arg(QString(details).replace(u'\n', QStringLiteral("; ")));
    return line;
}

void sayOut(const QString& text) { writeLineTo(writeStdout, oneLine(text)); }

void say(const Message& message) {
    if (message.refusal)
        writeLineTo(writeStderr,
                    QStringLiteral("jikuvane: ") + oneLine(message.text, message.details));
    else
        sayOut(message.text);
}

// Says a refusal of the controller's. One that leaves the clock away is followed by
// `whileAway` (where the journey's record is), if set; once the clock is home the record goes,
// and a restore has nothing left to do.
void sayForJourney(const Message& message, const TravelController* controller,
                   const QString& whileAway) {
    Message line = message;
    if (!whileAway.isEmpty() && controller && controller->travelStage() != -1)
        line.text += u' ' + whileAway;
    say(line);
}

// "2001-10-13 09:05:00", local time.
QString momentText(RealUsec moment) {
    const LocalFields f = toLocal(moment);
    return QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d", f.year, f.month, f.day, f.hour,
                             f.minute, f.second);
}

// --- Signals: the closing signals (closingSignals()) and SIGCHLD come through the signal pipe,
// with whether the kernel sent them (a terminal sends its SIGINT or SIGQUIT to COMMAND as well:
// it is not passed on again).

bool watchSignals() { return SignalPipe::open(SignalPipe::Children::Reported); }

// How long a wait on timedated (a password prompt) still lasts once a signal came: nobody may be
// there to answer, and the signal asks for an end.
constexpr int kSignalledWaitMs = Timedated::kUnattendedWaitMs;

// Signals read from the pipe that no one has asked for yet.
std::vector<CaughtSignal> heldSignals;

// Reads what the pipe holds into heldSignals (SIGCHLD left out: it only wakes a wait). From the
// first closing signal on, every wait on timedated, the one under way included, ends within
// kSignalledWaitMs, as in the window.
void readSignalPipe() {
    for (const CaughtSignal& caught : SignalPipe::take())
        if (caught.number != SIGCHLD) heldSignals.push_back(caught);
    if (!heldSignals.empty()) clock().giveUpWaitsAfter(kSignalledWaitMs);
}

// The signals that arrived since the last call, waiting up to `timeoutMs` (-1: until something
// arrives) when none has.
std::vector<CaughtSignal> arrivedSignals(int timeoutMs) {
    if (heldSignals.empty()) {
        pollfd poll{SignalPipe::readEnd(), POLLIN, 0};
        if (::poll(&poll, 1, timeoutMs) > 0) readSignalPipe();
    }
    return std::exchange(heldSignals, {});
}

// A step of the journey (the change, or the way back), run to its end on this run's event loop.
// A signal while it waits on timedated (a password prompt) makes the wait end within
// kSignalledWaitMs; the signal is held for arrivedSignals().
void stepGivingUpOnSignal(Task<void> step) {
    QSocketNotifier signalled(SignalPipe::readEnd(), QSocketNotifier::Read);
    QObject::connect(&signalled, &QSocketNotifier::activated, &signalled, readSignalPipe);
    runToEnd(std::move(step));
}

int statusOf(int wait) {
    if (WIFEXITED(wait)) return WEXITSTATUS(wait);
    if (WIFSIGNALED(wait)) return 128 + WTERMSIG(wait);
    return exitcode::kCannotRun;
}

// --- COMMAND.

struct FoundCommand {
    QString path;   // the file to start; empty if there is none
    int error = 0;  // why not: ENOENT (not there), EISDIR (a folder)
};

// The file COMMAND names, found as a shell finds it. A name with a slash is that file, and
// whatever is there is tried (so that the start says why it cannot run), a folder excepted; a
// name without one is looked up in PATH, where only programs count.
FoundCommand findCommand(const QString& name) {
    if (name.contains(u'/')) {
        const QFileInfo info(name);
        if (info.isDir()) return {{}, EISDIR};
        if (!info.exists()) return {{}, ENOENT};
        return {info.absoluteFilePath(), 0};
    }
    const QString path = QStandardPaths::findExecutable(name);
    return {path, path.isEmpty() ? ENOENT : 0};
}

// --- The right to set the clock, which COMMAND never has.

// Whether an exec gives a root process every capability of its bounding set.
bool execGivesRootItsRights() {
    const int bits = ::prctl(PR_GET_SECUREBITS, 0, 0, 0, 0);
    return (::getuid() == 0 || ::geteuid() == 0) && !(bits >= 0 && (bits & SECBIT_NOROOT));
}

// Whether COMMAND would keep CAP_SYS_TIME after dropClockRight(): only the bounding set can stay
// (lowering the other sets never fails), which needs CAP_SETPCAP to change and matters where
// the exec gives root its rights.
bool clockRightWouldStay() {
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (!readCapabilities(data)) return true;
    const bool canDropBounding =
        hasCapability(data[CAP_TO_INDEX(CAP_SETPCAP)].effective, CAP_SETPCAP);
    return ::prctl(PR_CAPBSET_READ, CAP_SYS_TIME, 0, 0, 0) == 1 && !canDropBounding &&
           execGivesRootItsRights();
}

// What the child reports when CAP_SYS_TIME could not be taken away (an errno is positive).
constexpr int kClockRightStayed = -1;

// Takes CAP_SYS_TIME away for good: from the bounding set (a root COMMAND or a setuid program
// would get it back at exec otherwise), the ambient set and the process's own sets, and checks
// that it is gone. Only async-signal-safe calls: it runs between fork and exec.
bool dropClockRight() {
    ::prctl(PR_CAPBSET_DROP, CAP_SYS_TIME, 0, 0, 0);
    ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_LOWER, CAP_SYS_TIME, 0, 0);
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (!readCapabilities(data)) return false;
    const auto index = CAP_TO_INDEX(CAP_SYS_TIME);
    const auto mask = ~CAP_TO_MASK(CAP_SYS_TIME);
    data[index].effective &= mask;
    data[index].permitted &= mask;
    data[index].inheritable &= mask;
    ::syscall(SYS_capset, &header, data);
    // What the exec will build COMMAND's sets from.
    if (!readCapabilities(data)) return false;
    const auto& sets = data[index];
    return !hasCapability(sets.effective, CAP_SYS_TIME) &&
           !hasCapability(sets.permitted, CAP_SYS_TIME) &&
           !hasCapability(sets.inheritable, CAP_SYS_TIME) &&
           ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_IS_SET, CAP_SYS_TIME, 0, 0) == 0 &&
           !(::prctl(PR_CAPBSET_READ, CAP_SYS_TIME, 0, 0, 0) == 1 && execGivesRootItsRights());
}

// Starts `path` with `arguments` (the first is its name) and the environment `environment`
// (null: this one's), without the right to set the clock.
Started start(const QString& path, const QStringList& arguments,
              const QList<QByteArray>* environment) {
    // Everything the child needs is made before the fork.
    const QByteArray file = QFile::encodeName(path);
    std::vector<QByteArray> argumentBytes;
    for (const QString& argument : arguments) argumentBytes.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& argument : argumentBytes) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    QList<QByteArray> environmentBytes;
    if (environment) {
        environmentBytes = *environment;
        for (QByteArray& entry : environmentBytes) envp.push_back(entry.data());
        envp.push_back(nullptr);
    }
    char* const* const childEnvironment = environment ? envp.data() : environ;
    return forkExec(file.constData(), argv.data(), childEnvironment,
                    [] { return dropClockRight() ? 0 : kClockRightStayed; });
}

int refusedStart(const QString& command, int error) {
    if (error == kClockRightStayed) {
        sayError(CommandLine::tr("COMMAND から時計を変更する権利（CAP_SYS_TIME）を外せないため、"
                                 "%1 を実行しません。root で実行するときは CAP_SETPCAP も"
                                 "要ります。")
                     .arg(command));
        return exitcode::kCannotRun;
    }
    sayError(CommandLine::tr("%1 を実行できません: %2")
                 .arg(command, QString::fromLocal8Bit(std::strerror(error))));
    return error == ENOENT ? exitcode::kNotFound : exitcode::kCannotRun;
}

// Waits for COMMAND to end, passing the signals on. `onSecondSignal` runs once, at the second
// signal. Gives COMMAND's status.
int waitFor(pid_t pid, const std::function<void()>& onSecondSignal) {
    int signals = 0;
    for (;;) {
        int wait = 0;
        const pid_t ended = ::waitpid(pid, &wait, WNOHANG);
        if (ended == pid) return statusOf(wait);
        if (ended < 0 && errno != EINTR) return exitcode::kCannotRun;
        for (const CaughtSignal& arrived : arrivedSignals(-1)) {
            if (!arrived.fromKernel) ::kill(pid, arrived.number);
            if (++signals == 2 && onSecondSignal) onSecondSignal();
        }
    }
}

// --- The preload library of the private clock.

QString findClockShim() {
    const QString binary = QCoreApplication::applicationDirPath();
    for (const QString& folder :
         {binary, binary + QStringLiteral("/" JIKUVANE_CLOCKSHIM_FROM_BINDIR)}) {
        const QString path = QDir::cleanPath(folder + QStringLiteral("/" JIKUVANE_CLOCKSHIM_NAME));
        if (QFileInfo(path).isFile()) return path;
    }
    return {};
}

// The kernel's own clock: this process may itself run on a private clock (a test's), which
// COMMAND's is not to build on.
std::int64_t kernelRealtimeNs() {
    timespec now{};
    ::syscall(SYS_clock_gettime, CLOCK_REALTIME, &now);
    return std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// COMMAND's environment on the private clock in `clockFile`: this one's, with the library
// `shim` first in LD_PRELOAD and no other copy of it (two would both add their offset).
QList<QByteArray> privateClockEnvironment(const QString& shim, const QString& clockFile) {
    QList<QByteArray> environment;
    QByteArrayList preload{QFile::encodeName(shim)};
    const QString shimName = QFileInfo(shim).fileName();
    for (char** entry = environ; *entry; ++entry) {
        const QByteArray text(*entry);
        if (text.startsWith("LD_PRELOAD=")) {
            for (const QByteArray& library : text.mid(11).split(':'))
                for (const QByteArray& part : library.split(' '))
                    if (!part.isEmpty() &&
                        QFileInfo(QFile::decodeName(part)).fileName() != shimName)
                        preload << part;
        } else if (!text.startsWith("JIKUVANE_SANDBOX_CLOCK=")) {
            environment << text;
        }
    }
    environment << "LD_PRELOAD=" + preload.join(':')
                << "JIKUVANE_SANDBOX_CLOCK=" + QFile::encodeName(clockFile);
    return environment;
}

int travelOnly(RealUsec target, const QString& program, const QStringList& command, bool strict) {
    const QString shim = findClockShim();
    if (shim.isEmpty() || shim.contains(u':') || shim.contains(u' ')) {
        sayError(CommandLine::tr(
                     "自分だけの時計のライブラリ（%1）が見つからないか、使えない場所にあります。")
                     .arg(QStringLiteral(JIKUVANE_CLOCKSHIM_NAME)));
        return exitcode::kNotMoved;
    }
    QString base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (base.isEmpty() || !QFileInfo(base).isWritable()) base = QDir::tempPath();
    QTemporaryDir folder(base + QStringLiteral("/jikuvane-only-XXXXXX"));
    const QString clockFile = folder.path() + QStringLiteral("/clock");
    QFile file(clockFile);
    if (!folder.isValid() || !file.open(QIODevice::WriteOnly)) {
        sayError(CommandLine::tr("自分だけの時計のファイルを作れません: %1")
                     .arg(folder.isValid() ? file.errorString() : folder.errorString()));
        return exitcode::kNotMoved;
    }
    if (!watchSignals()) {
        sayError(CommandLine::tr("シグナルを受け取る準備ができません。"));
        return exitcode::kNotMoved;
    }

    const QList<QByteArray> environment = privateClockEnvironment(shim, clockFile);

    // The private clock starts at the moment: its offset from the kernel's clock, written last.
    const std::int64_t offset = target * 1000 - kernelRealtimeNs();
    if (file.write(reinterpret_cast<const char*>(&offset), sizeof offset) !=
            qint64(sizeof offset) ||
        !file.flush()) {
        sayError(CommandLine::tr("自分だけの時計のファイルに書き込めません: %1")
                     .arg(file.errorString()));
        return exitcode::kNotMoved;
    }
    file.close();
    // The supervisor follows COMMAND's whole tree; the library is its fallback.
    QStringList line = privateClockCommand(QCoreApplication::applicationDirPath(), program, command,
                                           target * 1000, strict);
    const QString first = line.takeFirst();
    line.prepend(first == program ? command.first() : first);
    const Started started = start(first, line, &environment);
    if (started.pid < 0) return refusedStart(command.first(), started.error);
    return waitFor(started.pid, nullptr);
}

// `error`'s message, then `after`, on one line.
void sayRefusal(const RuntimeError& error, const QString& after) {
    writeLineTo(writeStderr,
                QStringLiteral("jikuvane: ") +
                    oneLine(after.isEmpty() ? error.message() : error.message() + u' ' + after,
                            error.details()));
}

// Takes the machine's journey lock and the user's lock; gives 0, or the status of the refusal
// (said, with `held` after it when another journey holds a lock).
int claimJourney(ProcessRequests& lock, JourneyLock& journeyLock, const QString& held) {
    const QString folder = makeSettingsFolder();
    const auto refuse = [&](const QString& why) {
        sayError(held.isEmpty() ? why : why + u' ' + held);
        return exitcode::kJourneyUnderWay;
    };
    // The machine's lock first: its refusal names whose journey it is, from wherever it runs.
    switch (journeyLock.take()) {
        case JourneyLock::Claim::Taken:
            break;
        case JourneyLock::Claim::Held:
            return refuse(journeyLock.refusal());
        case JourneyLock::Claim::Unusable:
            sayError(journeyLock.refusal());
            return exitcode::kNotMoved;
    }
    // The user's own, so that a window started meanwhile says that a travel runs.
    if (lock.claimForCommandLine(folder) != ProcessRequests::Claim::Running)
        return refuse(lock.refusal());
    return 0;
}

// How long a restore handed over waits for the window's process to end.
constexpr int kHandoverEndMs = 2000;

// Waits until the other end of pipe `fd` has closed (the process that held it ended), at most
// `ms`.
void waitForEnd(int fd, int ms) {
    const QDeadlineTimer deadline(ms);
    // Nothing is ever written: the pipe only becomes readable, at its end.
    for (;;) {
        pollfd poll{fd, POLLIN, 0};
        const int ready = ::poll(&poll, 1, int(deadline.remainingTime()));
        if (ready < 0 && errno == EINTR) continue;
        char byte;
        if (ready <= 0 || ::read(fd, &byte, 1) <= 0) break;
    }
    ::close(fd);
}

// Waits at most `ms` for a set that was under way when the window went to show on the clock,
// and gives the reading of the record after it: a change that had not set the clock yet has
// set it (an unfinished change is away now), or the way back of a journey away has brought it
// home (the clock runs with the record's real time). Of any other reading no set can be under
// way. Nothing: it did not land.
std::optional<RecordReading> readingAfterSetLanded(RecordReading reading, const JourneyStore* store,
                                                   int ms) {
    using Finding = RecordReading::Finding;
    const Finding before = reading.finding;
    if (before != Finding::UnfinishedChange && before != Finding::Away) return reading;
    const QDeadlineTimer deadline(ms);
    while (reading.finding == before) {
        if (deadline.hasExpired()) return std::nullopt;
        QThread::msleep(20);
        reading = readJourneyRecord(store);
    }
    return reading;
}

}  // namespace

void sayError(const QString& text) {
    writeLineTo(writeStderr, QStringLiteral("jikuvane: ") + oneLine(text));
}

void sayError(const QString& text, const RuntimeError& error) { say(Message::about(text, error)); }

namespace {

// Whether a journey may begin beside the record a run left: 0, or the status of the refusal
// (said).
int refusalOfLeftRecord(const RecordReading& reading) {
    switch (reading.finding) {
        case RecordReading::Finding::None:
        case RecordReading::Finding::AlreadyHome:
            // The clock is home; the record of this journey takes the place of one whose
            // restore landed.
            break;
        case RecordReading::Finding::Unreadable:
            sayRefusal(*reading.error,
                       CommandLine::tr("時計が変更したままかどうかわからないため、時計を変更しま"
                                       "せん。"));
            return exitcode::kLeftAway;
        case RecordReading::Finding::Damaged:
            sayRefusal(*reading.error,
                       CommandLine::tr("記録は残してあります。jikuvane restore で削除してから、"
                                       "もう一度実行してください。"));
            return exitcode::kJourneyUnderWay;
        case RecordReading::Finding::AwayElsewhere:
            sayRefusal(*reading.error, QString());
            return exitcode::kJourneyUnderWay;
        default:
            sayError(
                CommandLine::tr("前回の時計の旅の記録が残っています。先に jikuvane restore "
                                "で時計を戻してください。"));
            return exitcode::kJourneyUnderWay;
    }
    return 0;
}

// The journey on the system clock, COMMAND run while the clock is away; gives the status.
int travelSystemClock(TravelController& controller, QString& refusalSuffix, const QString& program,
                      const QStringList& command) {
    // One journey at a time: the window and every other travel hold the same locks, and a
    // journey that a run that died left away holds its record.
    ProcessRequests lock;
    JourneyLock journeyLock;
    if (const int refused = claimJourney(lock, journeyLock, QString())) return refused;
    SettingsJourneyStore journeys;
    JourneyService journey(controller, haveSettingsStore() ? &journeys : nullptr);
    if (const int refused =
            refusalOfLeftRecord(readJourneyRecord(haveSettingsStore() ? &journeys : nullptr)))
        return refused;
    if (!watchSignals()) {
        sayError(CommandLine::tr("シグナルを受け取る準備ができません。"));
        return exitcode::kNotMoved;
    }

    installClock(makeClockBackend());
    controller.startAtHome();
    stepGivingUpOnSignal(journey.begin());
    if (journey.state() != JourneyState::Away) {
        // A set that timedated has not answered may still be carried out (the password typed
        // later): the record of how far the change got stays for jikuvane restore.
        if (journey.setStillOut()) {
            sayError(CommandLine::tr(
                "時計の変更を待つのをやめました。あとで時計が変更されることがあるため、"
                "旅の記録を残してあります。jikuvane restore で片付けてください。"));
            return exitcode::kLeftAway;
        }
        if (const std::vector<CaughtSignal> arrived = arrivedSignals(0); !arrived.empty())
            return 128 + arrived.front().number;
        return exitcode::kNotMoved;
    }

    const auto bringHome = [&] {
        if (journey.state() == JourneyState::Home) return;
        refusalSuffix = CommandLine::tr("旅の記録は残してあります。jikuvane restore で戻せます。");
        stepGivingUpOnSignal(journey.restore());
        refusalSuffix.clear();
    };
    const auto homeOr = [&](int status) {
        bringHome();
        const bool home = journey.state() == JourneyState::Home && !controller.recordKept();
        return home ? status : exitcode::kLeftAway;
    };

    // A signal during the change (an authorisation may have taken a while): COMMAND never runs.
    if (const std::vector<CaughtSignal> arrived = arrivedSignals(0); !arrived.empty())
        return homeOr(128 + arrived.front().number);

    const Started started = start(program, command, nullptr);
    if (started.pid < 0) {
        const int status = refusedStart(command.first(), started.error);
        return homeOr(status);
    }
    return homeOr(waitFor(started.pid, bringHome));
}

}  // namespace

int runTravel(const TravelRequest& request) {
    // The moment, checked before anything is touched.
    if (const std::optional<RuntimeError> refusal = request.target.refusal()) {
        sayError(CommandLine::tr("日時「%1」には変更できません。").arg(request.moment), *refusal);
        return exitcode::kUsage;
    }
    const FoundCommand found = findCommand(request.command.first());
    if (found.path.isEmpty()) return refusedStart(request.command.first(), found.error);
    if (clockRightWouldStay()) return refusedStart(request.command.first(), kClockRightStayed);
    if (request.only)
        return travelOnly(request.target.usec(), found.path, request.command, request.strict);

    QString refusalSuffix;
    const TravelController* refusing = nullptr;
    HeadlessControls controls(request.target, [&](const Message& message) {
        sayForJourney(message, refusing, refusalSuffix);
    });
    TravelController controller(controls);
    refusing = &controller;
    return travelSystemClock(controller, refusalSuffix, found.path, request.command);
}

int runStatus() {
    const QString home = CommandLine::tr("時計は戻っています。");
    SettingsJourneyStore journeys;
    const RecordReading reading = readJourneyRecord(haveSettingsStore() ? &journeys : nullptr);
    const QString since = reading.record ? momentText(reading.record->realAtChange) : QString();
    const QString shows = momentText(reading.clockNow);
    switch (reading.finding) {
        case RecordReading::Finding::None:
            sayOut(home);
            return 0;
        case RecordReading::Finding::Unreadable:
            sayRefusal(*reading.error,
                       CommandLine::tr("時計が戻っているかどうかわかりません（時計の表示は %1）。")
                           .arg(shows));
            return exitcode::kLeftAway;
        case RecordReading::Finding::Damaged:
            sayRefusal(*reading.error, CommandLine::tr("記録は残してあります。jikuvane restore "
                                                       "で削除できます。"));
            return exitcode::kLeftAway;
        case RecordReading::Finding::OtherBoot:
            sayOut(CommandLine::tr(
                       "時計は %1 から変更したままで、その後コンピューターが再起動されました"
                       "（時計の表示は %2）。")
                       .arg(since, shows));
            return exitcode::kAway;
        case RecordReading::Finding::UnfinishedChange:
            sayOut(
                home + u' ' +
                CommandLine::tr(
                    "途中で終わった変更の記録が残っています（jikuvane restore で片付きます）。"));
            return 0;
        case RecordReading::Finding::AlreadyHome:
            sayOut(home + u' ' +
                   CommandLine::tr("旅の記録が残っています（jikuvane restore で片付きます）。"));
            return 0;
        case RecordReading::Finding::AwayElsewhere:
            sayOut(reading.error->message() + u' ' +
                   CommandLine::tr("（時計の表示は %1）").arg(shows));
            return exitcode::kAway;
        case RecordReading::Finding::Away:
            break;
    }
    sayOut(
        CommandLine::tr("時計は %1 から変更したままです（時計の表示は %2）。").arg(since, shows));
    return exitcode::kAway;
}

namespace {

// Takes the locks for a restore: those a window whose display went hands over, else its own
// claim. Gives 0, or the status of the refusal (said).
int claimForRestore(ProcessRequests& lock, JourneyLock& journeyLock,
                    const RestoreHandover* handover) {
    if (handover) waitForEnd(handover->endFd, kHandoverEndMs);
    // A window whose display went hands over both of its locks: nothing comes in between.
    const bool handedOver = handover && journeyLock.adopt(handover->journeyLockFd) &&
                            lock.adoptLock(handover->lockFd, settingsFolder());
    if (handedOver) return 0;
    return claimJourney(lock, journeyLock,
                        CommandLine::tr("時計は、いま時計を変更しているプログラムが戻します。"));
}

// What a restore says and gives once the record is taken up as `recovered`.
int restoreOutcome(JourneyService& journey, const TravelController& controller,
                   const JourneyService::Recovered& recovered) {
    const QString home = CommandLine::tr("時計は戻っています。");
    switch (recovered.outcome) {
        case JourneyService::Recovery::Nothing:
            sayOut(home);
            return 0;
        case JourneyService::Recovery::Resumed:
            runToEnd(journey.restore());
            if (journey.state() != JourneyState::Home || controller.recordKept())
                return exitcode::kLeftAway;
            sayOut(CommandLine::tr("時計を元に戻しました。"));
            return 0;
        case JourneyService::Recovery::WoundUp:
            say(recovered.message);
            if (recovered.message.refusal || recovered.recordKept) return exitcode::kLeftAway;
            sayOut(home);
            return 0;
        case JourneyService::Recovery::Elsewhere:
            say(recovered.message);
            return exitcode::kJourneyUnderWay;
        case JourneyService::Recovery::OtherBoot:
        case JourneyService::Recovery::Damaged:
        case JourneyService::Recovery::Unreadable:
            // The clock may be away and nothing here can tell by how much.
            writeLineTo(writeStderr,
                        QStringLiteral("jikuvane: ") +
                            oneLine(recovered.message.text, recovered.message.details));
            return exitcode::kLeftAway;
    }
    return exitcode::kLeftAway;
}

}  // namespace

int runRestore(const RestoreHandover* handover) {
    ProcessRequests lock;
    JourneyLock journeyLock;
    if (const int refused = claimForRestore(lock, journeyLock, handover)) return refused;

    // A restore that no one started by hand says where the journey stands when it fails.
    const QString leftForLater = handover ? CommandLine::tr(
                                                "旅の記録は残してあります。次に起動したときか、"
                                                "jikuvane restore で戻せます。")
                                          : QString();
    const TravelController* refusing = nullptr;
    HeadlessControls controls(
        {}, [&](const Message& message) { sayForJourney(message, refusing, leftForLater); });
    TravelController controller(controls);
    refusing = &controller;
    SettingsJourneyStore journeys;
    JourneyService journey(controller, haveSettingsStore() ? &journeys : nullptr);
    installClock(makeClockBackend());
    // Nobody may be at the screen of a window whose display went to answer a password prompt.
    if (handover) clock().giveUpWaitsAfter(Timedated::kUnattendedWaitMs);
    controller.startAtHome();
    const JourneyStore* store = haveSettingsStore() ? &journeys : nullptr;
    std::optional<RecordReading> reading = readJourneyRecord(store);
    if (handover && handover->setUnderWay)
        reading = readingAfterSetLanded(*reading, store, Timedated::kUnattendedWaitMs);
    if (!reading) {
        // It may land yet; acting on the clock now could step it twice.
        sayError(CommandLine::tr("画面との接続が切れたとき、時計の操作が timedated の返事を"
                                 "待っていて、%1待っても終わりませんでした。")
                     .arg(duration(Timedated::kUnattendedWaitMs)) +
                 u' ' + leftForLater);
        return exitcode::kLeftAway;
    }
    return restoreOutcome(journey, controller, runToEnd(journey.recover(*reading)));
}

}  // namespace jikuvane

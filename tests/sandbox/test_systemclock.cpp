// The system clock backend and the sandbox clock.
//
// Runs only inside a user namespace (scripts/test starts ctest under `unshare -Ur`), where the
// kernel refuses every change of the machine's clock. There the backend's set is refused with
// the "no right" error; under the preload library the same set moves only the private clock,
// which every process on the same clock file sees, while the real clock stays where it was.

#include "platform/clock/systemclock.h"
#include "platform/error.h"

#include <unistd.h>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QtTest>
#include <algorithm>
#include <cstring>
#include <ctime>

using namespace jikuvane;

namespace {

constexpr qint64 kSecond = 1'000'000;
constexpr qint64 kDay = 86'400 * kSecond;

const QString kShim = QStringLiteral(JIKUVANE_CLOCKSHIM_PATH);
const QString kTool = QStringLiteral(JIKUVANE_CLOCK_TOOL_PATH);
const QString kProbe = QStringLiteral(JIKUVANE_PROBE_PATH);
const QString kRunSandboxed = QStringLiteral(JIKUVANE_RUN_SANDBOXED_PATH);
const QString kWaitProbe = QStringLiteral(JIKUVANE_WAIT_PROBE_PATH);
const QString kJikuvane = QStringLiteral(JIKUVANE_PATH);

// What each wait of wait_probe answers when it ends at its deadline. Every one of them waits
// 1 s (the *_gettime rows: the time left on a timer just set for "now + 1 s") but the sleep
// until 1970 itself, which ends at once.
const QList<QPair<QByteArray, QByteArray>> kWaitResults{
    {"pthread_cond_timedwait", "ETIMEDOUT"},
    {"pthread_cond_timedwait@GLIBC_2.2.5", "ETIMEDOUT"},
    {"pthread_cond_clockwait", "ETIMEDOUT"},
    {"cnd_timedwait", "ETIMEDOUT"},
    {"pthread_mutex_timedlock", "ETIMEDOUT"},
    {"pthread_mutex_clocklock", "ETIMEDOUT"},
    {"mtx_timedlock", "ETIMEDOUT"},
    {"pthread_rwlock_timedrdlock", "ETIMEDOUT"},
    {"pthread_rwlock_timedwrlock", "ETIMEDOUT"},
    {"pthread_rwlock_clockrdlock", "ETIMEDOUT"},
    {"pthread_rwlock_clockwrlock", "ETIMEDOUT"},
    {"sem_timedwait", "ETIMEDOUT"},
    {"sem_timedwait@GLIBC_2.2.5", "ETIMEDOUT"},
    {"sem_clockwait", "ETIMEDOUT"},
    {"mq_timedreceive", "ETIMEDOUT"},
    {"mq_timedsend", "ETIMEDOUT"},
    {"clock_nanosleep", "0"},
    {"clock_nanosleep@GLIBC_2.2.5", "0"},
    {"clock_nanosleep_tai", "0"},
    {"clock_nanosleep_1970", "0"},
    {"timerfd_settime", "0"},
    {"timerfd_settime_cancel_on_set", "0"},
    {"timerfd_gettime", "0"},
    {"timerfd_settime_disarm", "0"},
    {"timer_settime", "0"},
    {"timer_settime@GLIBC_2.2.5", "0"},
    {"timer_gettime", "0"},
    {"timer_settime_disarm", "0"},
    {"pthread_timedjoin_np", "ETIMEDOUT"},
    {"pthread_clockjoin_np", "ETIMEDOUT"},
    {"pthread_cond_timedwait_monotonic", "ETIMEDOUT"},
    {"pthread_cond_clockwait_monotonic", "ETIMEDOUT"},
    {"sem_clockwait_monotonic", "ETIMEDOUT"},
    {"clock_nanosleep_monotonic", "0"},
    {"timerfd_settime_monotonic", "0"},
    {"timer_settime_monotonic", "0"},
    {"timer_gettime_monotonic_in_child", "0"},
};

// What the probe's seccomp filter answers a clock-setting system call with.
const QByteArray kReachedKernel = "errno " + QByteArray::number(EREMOTEIO);

qint64 readClock(clockid_t id) {
    timespec ts{};
    ::clock_gettime(id, &ts);
    return qint64(ts.tv_sec) * kSecond + ts.tv_nsec / 1000;
}

qint64 realNow() { return readClock(CLOCK_REALTIME); }

qint64 tokyo(int y, int mo, int d, int h, int mi, int s, int ms) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), QTimeZone("Asia/Tokyo"))
               .toMSecsSinceEpoch() *
           1000;
}

struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    // The "name value" lines of the output; a later line of the same name wins.
    QMap<QByteArray, QByteArray> values;

    qint64 number(const char* name) const {
        bool ok = false;
        const qint64 v = values.value(name).toLongLong(&ok);
        if (!ok) qWarning("no number for %s in:\n%s", name, out.constData());
        return ok ? v : INT64_MIN;
    }
};

QMap<QByteArray, QByteArray> parse(const QByteArray& text) {
    QMap<QByteArray, QByteArray> values;
    for (const QByteArray& line : text.split('\n')) {
        const int space = line.indexOf(' ');
        if (space > 0) values[line.left(space)] = line.mid(space + 1);
    }
    return values;
}

// The environment without any sandbox clock.
QProcessEnvironment plainEnv() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"LD_PRELOAD", "JIKUVANE_SANDBOX_CLOCK", "JIKUVANE_CLOCKSHIM"})
        env.remove(QString::fromLatin1(name));
    return env;
}

// The environment of a process under the sandbox clock in `clockFile` (none if empty).
QProcessEnvironment shimEnv(const QString& clockFile) {
    QProcessEnvironment env = plainEnv();
    env.insert(QStringLiteral("LD_PRELOAD"), kShim);
    if (!clockFile.isEmpty()) env.insert(QStringLiteral("JIKUVANE_SANDBOX_CLOCK"), clockFile);
    return env;
}

// The environment run-sandboxed is started with: it finds the library through it.
QProcessEnvironment scriptEnv() {
    QProcessEnvironment env = plainEnv();
    env.insert(QStringLiteral("JIKUVANE_CLOCKSHIM"), kShim);
    return env;
}

Run run(const QString& program, const QStringList& args, const QProcessEnvironment& env) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    Run r;
    if (!p.waitForStarted(10'000) || !p.waitForFinished(20'000)) {
        qWarning("%s did not run: %s", qPrintable(program), qPrintable(p.errorString()));
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    r.values = parse(r.out);
    return r;
}

qint64 toolNumber(const QStringList& args) {
    const Run r = run(kTool, args, plainEnv());
    bool ok = false;
    const qint64 v = r.out.trimmed().toLongLong(&ok);
    if (r.exitCode != 0 || !ok)
        qWarning("jikuvane-sandbox-clock %s: %s", qPrintable(args.join(' ')), r.err.constData());
    return ok && r.exitCode == 0 ? v : INT64_MIN;
}

// `date +%s%N` in microseconds.
qint64 dateNow(const Run& r) {
    bool ok = false;
    const qint64 ns = r.out.trimmed().toLongLong(&ok);
    return ok && r.exitCode == 0 ? ns / 1000 : INT64_MIN;
}

QString dateArgument(qint64 usec) {
    return QStringLiteral("@%1.%2")
        .arg(usec / kSecond)
        .arg(usec % kSecond, 6, 10, QLatin1Char('0'));
}

#define QVERIFY_IN(value, low, high)                                                            \
    do {                                                                                        \
        const qint64 v_ = (value), lo_ = (low), hi_ = (high);                                   \
        QVERIFY2(                                                                               \
            v_ >= lo_ && v_ <= hi_,                                                             \
            qPrintable(QStringLiteral("%1 = %2 is outside [%3, %4] (%5 us below, %6 us above)") \
                           .arg(#value)                                                         \
                           .arg(v_)                                                             \
                           .arg(lo_)                                                            \
                           .arg(hi_)                                                            \
                           .arg(lo_ - v_)                                                       \
                           .arg(v_ - hi_)));                                                    \
    } while (false)

}  // namespace

class SystemClockTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void refusedWithoutRight_data();
    void refusedWithoutRight();
    void sandboxReads_data();
    void sandboxReads();
    void sandboxSets_data();
    void sandboxSets();
    void sandboxRefusals_data();
    void sandboxRefusals();
    void restoresLoseNoTime();
    void journeysDoNotDrift();
    void runningProcessSeesTheMove_data();
    void runningProcessSeesTheMove();
    void absoluteWaits_data();
    void absoluteWaits();
    void runSandboxedDefaultClock();
    void runSandboxedFolders_data();
    void runSandboxedFolders();
    void runSandboxedWithBrokenLibraryIsRefusedByTheKernel();
    void runSandboxedRefusesWithoutLibrary();
    void clockToolRefusesBadInput_data();
    void clockToolRefusesBadInput();
    void clockToolGetReads_data();
    void clockToolGetReads();
    void helpIsAnswered_data();
    void helpIsAnswered();

  private:
    QString freshClock() const { return dir_->filePath(QStringLiteral("clock")); }

    std::unique_ptr<QTemporaryDir> dir_;
    qint64 realAtStart_ = 0;
    qint64 bootAtStart_ = 0;
};

void SystemClockTest::initTestCase() {
    // Never reach a real clock setter outside a user namespace: the first one maps every id
    // to itself.
    QFile map(QStringLiteral("/proc/self/uid_map"));
    QVERIFY(map.open(QIODevice::ReadOnly));
    const QByteArray ids = map.readAll().simplified();
    if (ids == "0 0 4294967295")
        QFAIL(
            "This test sets the system clock and runs only inside a user namespace, where the "
            "kernel refuses it: run it under `unshare -Ur` (scripts/test does).");
    // This process reads the real clock: it must not run under the sandbox clock itself.
    QVERIFY2(!qgetenv("LD_PRELOAD").contains("clockshim"), "the test runs under the clock shim");
    for (const QString& file : {kShim, kTool, kProbe, kRunSandboxed})
        QVERIFY2(QFileInfo::exists(file), qPrintable(file));
}

void SystemClockTest::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    realAtStart_ = realNow();
    bootAtStart_ = readClock(CLOCK_BOOTTIME);
}

// After every case: the machine's clock ran on with the clock that nobody sets.
void SystemClockTest::cleanup() {
    const qint64 realRan = realNow() - realAtStart_;
    const qint64 bootRan = readClock(CLOCK_BOOTTIME) - bootAtStart_;
    QVERIFY_IN(realRan, bootRan - kSecond / 2, bootRan + kSecond / 2);
    dir_.reset();
}

void SystemClockTest::refusedWithoutRight_data() {
    QTest::addColumn<qint64>("target");
    QTest::addColumn<bool>("tracking");
    for (bool tracking : {false, true}) {
        const char* how = tracking ? "step" : "set";
        QTest::addRow("%s: journey to 2001", how) << tokyo(2001, 10, 13, 9, 5, 0, 0) << tracking;
        QTest::addRow("%s: journey to 1990", how) << tokyo(1990, 1, 1, 0, 0, 0, 0) << tracking;
        QTest::addRow("%s: restore to now", how) << realNow() << tracking;
        QTest::addRow("%s: an hour ahead", how) << realNow() + 3600 * kSecond << tracking;
    }
}

void SystemClockTest::refusedWithoutRight() {
    QFETCH(qint64, target);
    QFETCH(bool, tracking);
    try {
        if (tracking)
            runToEnd(SystemClock().setRealtimeTracking([target] { return target; }));
        else
            runToEnd(SystemClock().setRealtime(target));
        QFAIL("the kernel let a user namespace set the system clock");
    } catch (const RuntimeError& e) {
        QCOMPARE(e.kind(), RuntimeError::Kind::NoRight);
        QCOMPARE(e.message(), noRightHelp());
        QVERIFY2(e.message().contains(QStringLiteral("権限がありません")), qPrintable(e.message()));
        QVERIFY2(e.message().contains(QStringLiteral("cap_sys_time")), qPrintable(e.message()));
        QVERIFY2(e.details().contains(QStringLiteral("errno 1")), qPrintable(e.details()));
    }
}

void SystemClockTest::sandboxReads_data() {
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<int>("reference");  // the clock this process brackets the reading with
    QTest::addColumn<qint64>("resolution");
    QTest::addColumn<bool>("shifted");
    QTest::addColumn<qint64>("offset");
    struct Path {
        const char* name;
        clockid_t reference;
        qint64 resolution;
        bool shifted;
    };
    const Path paths[] = {
        {"clock_gettime", CLOCK_REALTIME, 1, true},
        {"realtime_coarse", CLOCK_REALTIME_COARSE, 1, true},
        {"tai", CLOCK_TAI, 1, true},
        {"gettimeofday", CLOCK_REALTIME, 1, true},
        {"time", CLOCK_REALTIME, kSecond, true},
        {"timespec_get", CLOCK_REALTIME, 1, true},
        {"adjtimex", CLOCK_REALTIME, 1, true},
        {"qdatetime", CLOCK_REALTIME, 1000, true},
        {"chrono", CLOCK_REALTIME, 1, true},
        {"systemclock", CLOCK_REALTIME, 1, true},
        {"udp_timestamp", CLOCK_REALTIME, 1, true},
        {"monotonic", CLOCK_MONOTONIC, 1, false},
        {"boottime", CLOCK_BOOTTIME, 1, false},
    };
    // Offsets off whole seconds, so that carrying the sub-second part is tested both ways.
    const struct {
        const char* name;
        qint64 offset;
    } offsets[] = {{"behind", -(24 * 365 + 6) * kDay - 123'457}, {"ahead", 3653 * kDay + 876'543}};
    for (const Path& p : paths)
        for (const auto& o : offsets)
            QTest::addRow("%s %s", p.name, o.name)
                << QByteArray(p.name) << int(p.reference) << p.resolution << p.shifted << o.offset;
}

// Every way a program reads the system clock sees the sandbox clock; the other clocks do not
// move.
void SystemClockTest::sandboxReads() {
    QFETCH(QByteArray, path);
    QFETCH(int, reference);
    QFETCH(qint64, resolution);
    QFETCH(bool, shifted);
    QFETCH(qint64, offset);
    const QString clock = freshClock();
    QCOMPARE(run(kTool, {"set-offset", clock, QString::number(offset)}, plainEnv()).exitCode, 0);
    QCOMPARE(toolNumber({"offset", clock}), offset);

    const qint64 before = readClock(reference);
    const Run r = run(kProbe, {"read"}, shimEnv(clock));
    const qint64 after = readClock(reference);
    QVERIFY2(r.exitCode == 0, r.err.constData());
    const qint64 shift = shifted ? offset : 0;
    QVERIFY_IN(r.number(path), before + shift - (resolution - 1), after + shift);
}

void SystemClockTest::sandboxSets_data() {
    QTest::addColumn<QString>("setter");
    QTest::addColumn<qint64>("target");
    const qint64 targets[] = {tokyo(2001, 10, 13, 9, 5, 0, 250), tokyo(1990, 1, 1, 0, 0, 0, 500),
                              realNow() + kDay + 999'999};
    const char* targetNames[] = {"2001", "1990", "a day ahead"};
    for (const char* setter :
         {"systemclock", "systemclock_tracking", "clock_settime", "settimeofday",
          "adjtimex_setoffset", "adjtimex_setoffset_usec", "clock_adjtime_setoffset",
          "clock_adjtime_setoffset_status", "date -s"})
        for (int i = 0; i < 3; ++i)
            // The tag joined here rather than by addRow's format: in the Release build GCC
            // takes these strings for null pointers there (-Wformat-overflow).
            QTest::newRow((QByteArray(setter) + " to " + targetNames[i]).constData())
                << QString::fromLatin1(setter) << targets[i];
}

// A set under the sandbox clock moves the private clock: the setting process reads it back,
// later processes on the same clock file see it, the real clock does not move.
void SystemClockTest::sandboxSets() {
    QFETCH(QString, setter);
    QFETCH(qint64, target);
    const QString clock = freshClock();  // not there yet: whoever comes first makes it

    const qint64 before = realNow();
    if (setter == QLatin1String("date -s")) {
        const Run r =
            run(kRunSandboxed, {"--clock", clock, "date", "-s", dateArgument(target)}, scriptEnv());
        QVERIFY2(r.exitCode == 0, r.err.constData());
    } else {
        const Run r = run(kProbe, {"set", setter, QString::number(target)}, shimEnv(clock));
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QCOMPARE(r.values.value("set"), QByteArray("ok"));
        // Read back in the same process, through the backend and the C library.
        QVERIFY_IN(r.number("systemclock"), target, target + realNow() - before);
        QVERIFY_IN(r.number("gettimeofday"), target, target + realNow() - before);
        QVERIFY_IN(r.number("time"), target - kSecond + 1, target + realNow() - before);
    }
    const qint64 set = realNow();

    // A second program on the same clock, started afterwards.
    const Run second = run(kRunSandboxed, {"--clock", clock, "date", "+%s%N"}, scriptEnv());
    QVERIFY2(second.exitCode == 0, second.err.constData());
    QVERIFY_IN(dateNow(second), target, target + realNow() - before);
    QVERIFY_IN(toolNumber({"get", "--usec", clock}), target, target + realNow() - before);
    QVERIFY_IN(toolNumber({"offset", clock}), target - set, target - before);

    // The real clock, read by a process without the sandbox.
    const qint64 witnessFrom = realNow();
    const qint64 real = dateNow(run(QStringLiteral("date"), {"+%s%N"}, plainEnv()));
    QVERIFY_IN(real, witnessFrom, realNow());
}

void SystemClockTest::sandboxRefusals_data() {
    QTest::addColumn<bool>("withClock");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<qint64>("target");
    QTest::addColumn<QByteArray>("answer");
    const qint64 soon = realNow() + 3600 * kSecond;
    const QByteArray eperm = "errno " + QByteArray::number(EPERM);
    const QByteArray einval = "errno " + QByteArray::number(EINVAL);
    QTest::newRow("no clock file: backend")
        << false << "systemclock" << soon << QByteArray("NoRight");
    QTest::newRow("no clock file: clock_settime") << false << "clock_settime" << soon << eperm;
    QTest::newRow("no clock file: settimeofday") << false << "settimeofday" << soon << eperm;
    QTest::newRow("no clock file: step") << false << "clock_adjtime_setoffset" << soon << eperm;
    QTest::newRow("no clock file: backend step")
        << false << "systemclock_tracking" << soon << QByteArray("NoRight");
    QTest::newRow("no clock file: slewing") << false << "adjtimex_frequency" << soon << eperm;
    QTest::newRow("kernel time zone") << true << "settimeofday_tz" << soon << eperm;
    QTest::newRow("slewing") << true << "adjtimex_frequency" << soon << eperm;
    QTest::newRow("step with a whole second as its fraction")
        << true << "clock_adjtime_bad_fraction" << soon << einval;
    QTest::newRow("step to before the machine started")
        << true << "clock_adjtime_setoffset" << kSecond << einval;
    QTest::newRow("step past the kernel's last moment")
        << true << "adjtimex_setoffset" << tokyo(2300, 1, 1, 0, 0, 0, 0) << einval;
    QTest::newRow("backend step to before 1970")
        << true << "systemclock_tracking" << -kSecond << QByteArray("ClockRefused");
    QTest::newRow("monotonic clock") << true << "clock_settime_monotonic" << soon << einval;
    QTest::newRow("before 1970") << true << "systemclock" << -kSecond << QByteArray("ClockRefused");
    QTest::newRow("before the machine started") << true << "clock_settime" << kSecond << einval;
    QTest::newRow("past the kernel's last moment")
        << true << "settimeofday" << tokyo(2300, 1, 1, 0, 0, 0, 0) << einval;
}

// Sets the sandbox refuses itself, as the kernel would; none reaches the kernel and the
// private clock stays.
void SystemClockTest::sandboxRefusals() {
    QFETCH(bool, withClock);
    QFETCH(QString, kind);
    QFETCH(qint64, target);
    QFETCH(QByteArray, answer);
    const QString clock = withClock ? freshClock() : QString();

    const qint64 before = realNow();
    const Run r = run(kProbe, {"set", kind, QString::number(target)}, shimEnv(clock));
    const qint64 after = realNow();
    QVERIFY2(r.exitCode == 0, r.err.constData());
    QVERIFY2(r.values.value("set") != kReachedKernel, "the set reached the kernel");
    QCOMPARE(r.values.value("set"), answer);
    QVERIFY_IN(r.number("clock_gettime"), before, after);
    if (withClock)
        QCOMPARE(toolNumber({"offset", clock}), 0);
    else
        QVERIFY2(r.err.contains("JIKUVANE_SANDBOX_CLOCK is not set"), r.err.constData());
    if (answer == "NoRight")
        QVERIFY2(r.values.value("details").contains("errno 1"), r.out.constData());
}

// A restore steps the clock by its offset to the estimate inside the kernel (ADJ_SETOFFSET,
// which the sandbox clock takes as the kernel does): a hundred journeys in a row, each
// anchored on the clock the last one restored, leave it within the microsecond the first
// anchor's readings drop. Setting the clock to the estimate instead loses the time between
// reading and setting, and the fraction of a microsecond the readings drop, at every restore.
// The clock file holds the sandbox clock minus the real clock in nanoseconds (see
// sandboxclock.h), 0 before the journeys: they leave it within 2 µs of that.
void expectClockHome(const QString& clock) {
    QFile file(clock);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.read(8);
    QCOMPARE(bytes.size(), 8);
    qint64 offset = 0;
    std::memcpy(&offset, bytes.constData(), sizeof offset);
    QVERIFY_IN(offset, -2000, 2000);
}

void SystemClockTest::restoresLoseNoTime() {
    const QString clock = freshClock();
    const Run r = run(kProbe, {"set", "systemclock_restores", "100"}, shimEnv(clock));
    QVERIFY2(r.exitCode == 0, r.err.constData());
    QCOMPARE(r.values.value("set"), QByteArray("ok"));
    expectClockHome(clock);
}

// A hundred journeys of the travel controller, each anchored on the clock the last one brought
// home: the clock ends within 2 µs of the real time (anchors cut to whole microseconds made
// restores a microsecond late several times in a hundred).
void SystemClockTest::journeysDoNotDrift() {
    const QString clock = freshClock();
    const Run r = run(kProbe, {"set", "controller_journeys", "100"}, shimEnv(clock));
    QVERIFY2(r.exitCode == 0, r.err.constData());
    QCOMPARE(r.values.value("set"), QByteArray("ok"));
    expectClockHome(clock);
}

void SystemClockTest::runningProcessSeesTheMove_data() {
    QTest::addColumn<bool>("byTool");
    QTest::newRow("set by another sandboxed program") << false;
    QTest::newRow("moved with jikuvane-sandbox-clock") << true;
}

// A program that is already running sees the clock another process moves.
void SystemClockTest::runningProcessSeesTheMove() {
    QFETCH(bool, byTool);
    const QString clock = freshClock();
    QProcess watch;
    watch.setProcessEnvironment(shimEnv(clock));
    const qint64 before = realNow();
    watch.start(kProbe, {"watch"});
    QByteArray first;
    while (!first.contains("ready\n") && watch.waitForReadyRead(10'000))
        first += watch.readAllStandardOutput();
    QVERIFY2(first.contains("ready\n"), watch.readAllStandardError().constData());
    QVERIFY_IN(parse(first).value("systemclock").toLongLong(), before, realNow());

    const qint64 target = tokyo(2001, 10, 13, 9, 5, 0, 0);
    const qint64 moved = realNow();
    if (byTool) {
        const qint64 offset = target - realNow();
        QCOMPARE(run(kTool, {"set-offset", clock, QString::number(offset)}, plainEnv()).exitCode,
                 0);
    } else {
        const Run setter =
            run(kProbe, {"set", "systemclock", QString::number(target)}, shimEnv(clock));
        QCOMPARE(setter.values.value("set"), QByteArray("ok"));
    }
    watch.write("\n");
    watch.closeWriteChannel();
    QVERIFY(watch.waitForFinished(10'000));
    const QByteArray out = watch.readAllStandardOutput();
    const auto second = parse(out);
    for (const char* path : {"systemclock", "clock_gettime", "gettimeofday", "qdatetime", "chrono"})
        QVERIFY_IN(second.value(path).toLongLong(), target - 1000, target + realNow() - moved);
}

void SystemClockTest::absoluteWaits_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<qint64>("offset");   // the sandbox clock's offset
    QTest::addColumn<QString>("moment");  // --only: the moment COMMAND's clock starts at
    QTest::addColumn<qint64>("momentUsec");
    QTest::newRow("the real clock, without the library") << "real" << qint64(0) << "" << qint64(0);
    QTest::newRow("sandbox clock ahead") << "sandbox" << 3653 * kDay + 876'543 << "" << qint64(0);
    QTest::newRow("sandbox clock behind")
        << "sandbox" << -(24 * 365 + 6) * kDay - 123'457 << "" << qint64(0);
    QTest::newRow("--only ahead") << "only" << qint64(0) << "2041-06-01T12:00:30"
                                  << tokyo(2041, 6, 1, 12, 0, 30, 0);
    QTest::newRow("--only behind")
        << "only" << qint64(0) << "2001-10-13T09:05:30" << tokyo(2001, 10, 13, 9, 5, 30, 0);
}

// Every call that waits until a moment of the system clock, waiting for "now + 1 s" on a moved
// clock, takes 1 s of real time (not forever with the clock ahead, nor nothing with it behind),
// and so do those on the monotonic clock, which nothing moves; the clock runs at the real rate
// meanwhile. The sandbox clock and --only (the program's own private clock for COMMAND, here
// itself started in the sandbox) are the same library; both are run as a user runs them.
void SystemClockTest::absoluteWaits() {
    QFETCH(QString, how);
    QFETCH(qint64, offset);
    QFETCH(QString, moment);
    QFETCH(qint64, momentUsec);
    const QString clock = freshClock();
    QCOMPARE(run(kTool, {"set-offset", clock, QString::number(offset)}, plainEnv()).exitCode, 0);
    const QString runtime = dir_->filePath(QStringLiteral("runtime"));
    QVERIFY(QDir().mkpath(runtime));
    QVERIFY(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QProcessEnvironment env = scriptEnv();
    env.insert(QStringLiteral("TZ"), QStringLiteral("Asia/Tokyo"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir_->filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);

    const qint64 before = realNow();
    const Run r = how == QLatin1String("real")
                      ? run(kWaitProbe, {}, plainEnv())
                      : run(kRunSandboxed,
                            how == QLatin1String("sandbox")
                                ? QStringList{"--clock", clock, kWaitProbe}
                                : QStringList{"--clock", clock, kJikuvane, "travel", moment,
                                              "--only", kWaitProbe},
                            env);
    const qint64 after = realNow();
    QVERIFY2(r.exitCode == 0, r.err.constData());
    QVERIFY2(r.err.isEmpty(), r.err.constData());
    // The waits ran on the clock they were meant to.
    if (how == QLatin1String("only"))
        QVERIFY_IN(r.number("now"), momentUsec, momentUsec + after - before);
    else
        QVERIFY_IN(r.number("now"), before + offset, after + offset);

    QStringList faults;
    qint64 shortest = INT64_MAX, longest = 0;
    for (const auto& [name, result] : kWaitResults) {
        const QList<QByteArray> line = r.values.value(name).split(' ');
        const bool atOnce = name == "clock_nanosleep_1970";
        const qint64 took = line.value(0).toLongLong();
        if (line.size() != 2 || line[0] == "hung" || line[1] != result ||
            (atOnce ? took > 100'000 : took < 900'000 || took > 1'100'000)) {
            faults << QStringLiteral("%1: %2 (expected %3 in %4)")
                          .arg(QString::fromLatin1(name),
                               QString::fromLatin1(r.values.value(name, "missing")),
                               QString::fromLatin1(result),
                               atOnce ? QStringLiteral("at most 0.1 s")
                                      : QStringLiteral("1 s ± 0.1 s"));
        } else if (!atOnce) {
            shortest = std::min(shortest, took);
            longest = std::max(longest, took);
        }
    }
    // One line each, as a failure's own message is cut short.
    for (const QString& fault : faults) qWarning("%s", qPrintable(fault));
    QVERIFY2(faults.isEmpty(), qPrintable(QStringLiteral("%1 of %2 waits missed (listed above)")
                                              .arg(faults.size())
                                              .arg(kWaitResults.size())));
    qInfo("%zu waits of 1 s took %lld to %lld us", size_t(kWaitResults.size() - 1),
          (long long)shortest, (long long)longest);

    const QList<QByteArray> rate = r.values.value("rate").split(' ');
    QCOMPARE(rate.size(), 2);
    QVERIFY_IN(rate[0].toLongLong(), rate[1].toLongLong() - 5000, rate[1].toLongLong() + 5000);
}

// Without --clock the private clock lives in the user's runtime folder and starts at the real
// time; it stays moved for the next program.
void SystemClockTest::runSandboxedDefaultClock() {
    QProcessEnvironment env = scriptEnv();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir_->path());
    const QString clock =
        dir_->filePath(QStringLiteral("jikuvane-sandbox-%1/clock").arg(::getuid()));

    qint64 before = realNow();
    const Run first = run(kRunSandboxed, {"date", "+%s%N"}, env);
    QVERIFY2(first.exitCode == 0, first.err.constData());
    QVERIFY_IN(dateNow(first), before, realNow());
    QFile file(clock);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(clock));
    QCOMPARE(file.readAll(), QByteArray(8, '\0'));

    QCOMPARE(run(kTool, {"set-offset", clock, QString::number(-kDay)}, plainEnv()).exitCode, 0);
    before = realNow();
    const Run second = run(kRunSandboxed, {"date", "+%s%N"}, env);
    QVERIFY2(second.exitCode == 0, second.err.constData());
    QVERIFY_IN(dateNow(second), before - kDay, realNow() - kDay);
}

// The program's settings (its journey record) and runtime folder (its lock) are the sandbox's
// own where they would be the user's: a record written on the private clock must not reach a
// real start. Folders that the caller chose stay.
void SystemClockTest::runSandboxedFolders_data() {
    QTest::addColumn<bool>("configSet");
    QTest::addColumn<bool>("configIsUsers");
    QTest::addColumn<bool>("runtimeIsSessions");
    QTest::newRow("nothing set") << false << false << false;
    QTest::newRow("the user's own") << true << true << true;
    QTest::newRow("the caller's own") << true << false << false;
}

void SystemClockTest::runSandboxedFolders() {
    QFETCH(bool, configSet);
    QFETCH(bool, configIsUsers);
    QFETCH(bool, runtimeIsSessions);
    const QString home = dir_->filePath(QStringLiteral("home"));
    const QString chosenConfig = dir_->filePath(QStringLiteral("chosen-config"));
    const QString chosenRuntime = dir_->filePath(QStringLiteral("chosen-runtime"));
    QVERIFY(QDir().mkpath(home) && QDir().mkpath(chosenRuntime));
    const QString clock = dir_->filePath(QStringLiteral("clock"));
    QProcessEnvironment env = scriptEnv();
    env.insert(QStringLiteral("HOME"), home);
    env.remove(QStringLiteral("XDG_CONFIG_HOME"));
    if (configSet)
        env.insert(QStringLiteral("XDG_CONFIG_HOME"),
                   configIsUsers ? home + QStringLiteral("/.config") : chosenConfig);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"),
               runtimeIsSessions ? QStringLiteral("/run/user/%1").arg(::getuid()) : chosenRuntime);
    const Run r =
        run(kRunSandboxed,
            {"--clock", clock, "sh", "-c", "echo \"$XDG_CONFIG_HOME\"; echo \"$XDG_RUNTIME_DIR\""},
            env);
    QVERIFY2(r.exitCode == 0, r.err.constData());
    const QStringList lines = QString::fromLocal8Bit(r.out).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    const QString own = QFileInfo(clock).absolutePath();
    if (configSet && !configIsUsers) {
        QCOMPARE(lines[0], chosenConfig);
        QCOMPARE(lines[1], chosenRuntime);
    } else {
        QCOMPARE(lines[0], own + QStringLiteral("/config"));
        QVERIFY(QFileInfo(lines[0]).isDir());
        QVERIFY(!lines[0].startsWith(home));
    }
    if (runtimeIsSessions) QCOMPARE(lines[1], own + QStringLiteral("/runtime"));
}

// run-sandboxed takes the library beside the program. If that one does not load, the program
// runs without the private clock, and its set is refused by the kernel of the user namespace.
void SystemClockTest::runSandboxedWithBrokenLibraryIsRefusedByTheKernel() {
    const QString date = QStandardPaths::findExecutable(QStringLiteral("date"));
    QVERIFY(!date.isEmpty());
    const QString program = dir_->filePath(QStringLiteral("date"));
    QVERIFY(QFile::link(date, program));
    QFile broken(dir_->filePath(QStringLiteral("libjikuvane_clockshim.so")));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write("not a library");
    broken.close();
    const QString clock = freshClock();
    // date names the errno of its refusal only in words: in the C locale they are the same
    // on every machine, whatever languages it has.
    QProcessEnvironment env = plainEnv();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    env.remove(QStringLiteral("LANGUAGE"));

    const Run r =
        run(kRunSandboxed,
            {"--clock", clock, program, "-s", dateArgument(tokyo(2001, 10, 13, 9, 5, 0, 0))}, env);
    QVERIFY2(r.err.contains(broken.fileName().toUtf8()), r.err.constData());  // the one it chose
    QVERIFY2(r.exitCode != 0, r.out.constData());
    QVERIFY2(r.err.contains("Operation not permitted"), r.err.constData());  // EPERM
    QCOMPARE(toolNumber({"offset", clock}), 0);
}

void SystemClockTest::runSandboxedRefusesWithoutLibrary() {
    QProcessEnvironment env = plainEnv();
    env.insert(QStringLiteral("JIKUVANE_CLOCKSHIM"), dir_->filePath(QStringLiteral("missing.so")));
    const QString marker = dir_->filePath(QStringLiteral("ran"));
    const Run r = run(kRunSandboxed, {"--clock", freshClock(), "touch", marker}, env);
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.err.contains("missing.so"), r.err.constData());
    QVERIFY2(r.err.contains("library"), r.err.constData());
    QVERIFY(!QFileInfo::exists(marker));
}

void SystemClockTest::clockToolRefusesBadInput_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("no command") << QStringList{} << 2;
    QTest::newRow("unknown command") << QStringList{"move", "CLOCK", "5"} << 2;
    QTest::newRow("offset missing") << QStringList{"set-offset", "CLOCK"} << 2;
    QTest::newRow("letters") << QStringList{"set-offset", "CLOCK", "abc"} << 2;
    QTest::newRow("trailing junk") << QStringList{"set-offset", "CLOCK", "12x"} << 2;
    QTest::newRow("empty") << QStringList{"set-offset", "CLOCK", ""} << 2;
    QTest::newRow("too large") << QStringList{"set-offset", "CLOCK", "9300000000000000"} << 2;
    QTest::newRow("get of a missing file") << QStringList{"get", "MISSING"} << 1;
    QTest::newRow("get --usec of a missing file") << QStringList{"get", "--usec", "MISSING"} << 1;
    QTest::newRow("get --usec without a file") << QStringList{"get", "--usec"} << 2;
    QTest::newRow("get with an unknown option") << QStringList{"get", "--seconds", "CLOCK"} << 2;
    QTest::newRow("offset with an option") << QStringList{"offset", "--usec", "CLOCK"} << 2;
    QTest::newRow("offset of a missing file") << QStringList{"offset", "MISSING"} << 1;
}

// Bad input leaves the clock file as it was.
void SystemClockTest::clockToolRefusesBadInput() {
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    const QString clock = freshClock();
    const QString missing = dir_->filePath(QStringLiteral("missing"));
    QCOMPARE(run(kTool, {"set-offset", clock, "-42"}, plainEnv()).exitCode, 0);
    args.replaceInStrings(QStringLiteral("CLOCK"), clock)
        .replaceInStrings(QStringLiteral("MISSING"), missing);

    const Run r = run(kTool, args, plainEnv());
    QCOMPARE(r.exitCode, exitCode);
    QVERIFY(r.out.isEmpty());
    QVERIFY(!r.err.isEmpty());
    QCOMPARE(toolNumber({"offset", clock}), -42);
    QVERIFY(!QFileInfo::exists(missing));
}

void SystemClockTest::clockToolGetReads_data() {
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<QString>("offsetText");
    QTest::newRow("behind") << -(8373 * kDay + (8 * 3600 + 13 * 60 + 9) * kSecond + 123'456)
                            << "-8373 days 08:13:09.123456 (behind the real clock)";
    QTest::newRow("at the real time") << qint64(0) << "0 (the real time)";
    QTest::newRow("a day ahead") << kDay + 3661 * kSecond + 1
                                 << "+1 day 01:01:01.000001 (ahead of the real clock)";
    QTest::newRow("under a second behind")
        << qint64(-250'000) << "-0 days 00:00:00.250000 (behind the real clock)";
}

// `get` tells a person the sandbox clock's local date and time and how far it is from the
// real clock; `get --usec` tells a script the same moment in microseconds.
void SystemClockTest::clockToolGetReads() {
    QFETCH(qint64, offset);
    QFETCH(QString, offsetText);
    const QString clock = freshClock();
    QCOMPARE(run(kTool, {"set-offset", clock, QString::number(offset)}, plainEnv()).exitCode, 0);
    QProcessEnvironment env = plainEnv();
    env.insert(QStringLiteral("TZ"), QStringLiteral("Asia/Tokyo"));

    const qint64 before = realNow();
    const Run r = run(kTool, {"get", clock}, env);
    const qint64 after = realNow();
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.err.isEmpty(), r.err.constData());
    const QStringList lines = QString::fromUtf8(r.out).split(u'\n', Qt::SkipEmptyParts);
    QVERIFY2(lines.size() == 2, qPrintable(QStringLiteral("%1 lines on standard output:\n%2")
                                               .arg(lines.size())
                                               .arg(QString::fromUtf8(r.out))));
    const QRegularExpression moment(
        QStringLiteral("^sandbox clock  (\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d)\\.(\\d{6}) JST "
                       "\\(\\+0900\\)$"));
    const QRegularExpressionMatch m = moment.match(lines[0]);
    QVERIFY2(m.hasMatch(), qPrintable(lines[0]));
    const QDateTime local =
        QDateTime::fromString(m.captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    QVERIFY2(local.isValid(), qPrintable(lines[0]));
    const qint64 shown =
        QDateTime(local.date(), local.time(), QTimeZone("Asia/Tokyo")).toMSecsSinceEpoch() * 1000 +
        m.captured(2).toLongLong();
    QVERIFY_IN(shown, before + offset, after + offset);
    QCOMPARE(lines[1], QStringLiteral("offset         ") + offsetText);

    const qint64 beforeUsec = realNow();
    const qint64 usec = toolNumber({"get", "--usec", clock});
    QVERIFY_IN(usec, beforeUsec + offset, realNow() + offset);
}

void SystemClockTest::helpIsAnswered_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("mentions");
    const QStringList toolWords{
        "Usage: jikuvane-sandbox-clock", "get FILE",   "get --usec FILE", "real", "offset FILE",
        "set-offset FILE USEC",          "Exit status"};
    QTest::newRow("clock tool --help") << kTool << QStringList{"--help"} << toolWords;
    QTest::newRow("clock tool -h") << kTool << QStringList{"-h"} << toolWords;
    const QStringList scriptWords{"Usage: run-sandboxed [--clock FILE] PROGRAM", "--clock FILE",
                                  "unshare -Ur", "JIKUVANE_CLOCKSHIM", "Exit status"};
    QTest::newRow("run-sandboxed --help") << kRunSandboxed << QStringList{"--help"} << scriptWords;
    QTest::newRow("run-sandboxed -h before a program")
        << kRunSandboxed << QStringList{"-h", "touch", "MARKER"} << scriptWords;
}

// Asked for help, the developer tools answer on standard output, in English, and do nothing
// else: no program starts, no clock file is made.
void SystemClockTest::helpIsAnswered() {
    QFETCH(QString, program);
    QFETCH(QStringList, args);
    QFETCH(QStringList, mentions);
    QProcessEnvironment env = scriptEnv();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir_->path());
    const QString marker = dir_->filePath(QStringLiteral("ran"));
    args.replaceInStrings(QStringLiteral("MARKER"), marker);

    const Run r = run(program, args, env);
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.err.isEmpty(), r.err.constData());
    const QString out = QString::fromUtf8(r.out);
    for (const QString& word : mentions)
        QVERIFY2(out.contains(word), qPrintable(word + u'\n' + out));
    QVERIFY2(!out.contains(QRegularExpression(QStringLiteral("[^\\x{0}-\\x{7f}]"))),
             qPrintable(out));
    QVERIFY(!QFileInfo::exists(marker));
    QCOMPARE(QDir(dir_->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{});
}

QTEST_GUILESS_MAIN(SystemClockTest)
#include "test_systemclock.moc"

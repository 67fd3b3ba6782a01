// The coroutine tasks the clock calls are written in: results and failures come back through
// co_await, work that does not wait ends inside the call, work that waits is resumed from the
// event loop, and the sources keep off what GCC 12 compiles wrong.

#include "platform/error.h"
#include "platform/task.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

using namespace jikuvane;

namespace {

Task<int> value(int v) { co_return v; }

Task<int> failing(bool fail) {
    if (fail) throw RuntimeError(RuntimeError::Kind::Other, QStringLiteral("refused"));
    co_return 1;
}

Task<int> afterPause(int ms, int v, QList<int>& order) {
    co_await Pause(ms);
    order << v;
    co_return v;
}

// Each task of a chain awaits the next.
Task<int> chain(int depth) {
    if (depth == 0) co_return 0;
    const int below = co_await chain(depth - 1);
    co_return below + 1;
}

Task<int> sum(QList<int>& order) {
    const int a = co_await afterPause(20, 1, order);
    const int b = co_await value(2);
    const int c = co_await afterPause(0, 3, order);
    co_return a + b + c;
}

// A failure caught in the task that awaited it, then acted on after the handler.
Task<QString> recovers() {
    std::optional<RuntimeError> caught;
    try {
        static_cast<void>(co_await failing(true));
    } catch (const RuntimeError& error) {
        caught = error;
    }
    const int after = co_await value(caught ? 2 : 0);
    co_return caught->message() + QString::number(after);
}

}  // namespace

class TaskTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void endsInsideTheCallWhenNothingWaits();
    void waitsRunOnTheEventLoop();
    void failuresComeBackThroughTheAwait();
    void startTellsTheEnd_data();
    void startTellsTheEnd();
    void resultsComeUpAChain();
    void sourcesKeepAwaitsOutOfConditions();
};

void TaskTest::endsInsideTheCallWhenNothingWaits() {
    bool ended = false;
    start(value(7), [&](std::exception_ptr failure) {
        QVERIFY(!failure);
        ended = true;
    });
    QVERIFY(ended);  // no event loop ran
    QCOMPARE(runToEnd(value(7)), 7);
}

void TaskTest::waitsRunOnTheEventLoop() {
    QList<int> order;
    bool ended = false;
    start(sum(order), [&](std::exception_ptr) { ended = true; });
    QVERIFY(!ended);  // suspended at the first pause
    QTRY_VERIFY(ended);
    QCOMPARE(order, (QList<int>{1, 3}));
    QCOMPARE(runToEnd(sum(order)), 6);
}

void TaskTest::failuresComeBackThroughTheAwait() {
    QVERIFY_THROWS_EXCEPTION(RuntimeError, runToEnd(failing(true)));
    QCOMPARE(runToEnd(failing(false)), 1);
    QCOMPARE(runToEnd(recovers()), QStringLiteral("refused2"));
}

void TaskTest::startTellsTheEnd_data() {
    QTest::addColumn<bool>("fail");
    QTest::newRow("ends well") << false;
    QTest::newRow("fails") << true;
}

void TaskTest::startTellsTheEnd() {
    QFETCH(bool, fail);
    int ends = 0;
    std::exception_ptr told;
    start(failing(fail), [&](std::exception_ptr failure) {
        ++ends;
        told = failure;
    });
    QCOMPARE(ends, 1);
    QCOMPARE(bool(told), fail);
    if (told) QVERIFY_THROWS_EXCEPTION(RuntimeError, std::rethrow_exception(told));
}

void TaskTest::resultsComeUpAChain() { QCOMPARE(runToEnd(chain(100)), 100); }

void TaskTest::sourcesKeepAwaitsOutOfConditions() {
    // GCC 12 resumes a coroutine in a state it never had after `if (!co_await f()) co_return x;`
    // (a journey on the direct backend died of SIGILL there). An awaited value goes to a local
    // first; no condition, operator or throw takes it straight.
    const QRegularExpression wrong(
        QStringLiteral(R"((if|while)\s*\(\s*!?\s*co_await|co_await[^;]*(&&|\|\||\?)|)"
                       R"((throw|return|co_return)\s+co_await|[!+*/-]\s*co_await)"));
    QStringList found;
    QDirIterator files(QStringLiteral(JIKUVANE_SOURCE_DIR "/src"),
                       {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                       QDirIterator::Subdirectories);
    int read = 0;
    while (files.hasNext()) {
        QFile file(files.next());
        QVERIFY(file.open(QIODevice::ReadOnly));
        ++read;
        int line = 0;
        while (!file.atEnd()) {
            ++line;
            const QString text = QString::fromUtf8(file.readLine());
            if (!text.trimmed().startsWith(QLatin1String("//")) && wrong.match(text).hasMatch())
                found << QStringLiteral("%1:%2: %3")
                             .arg(file.fileName())
                             .arg(line)
                             .arg(text.trimmed());
        }
    }
    QVERIFY(read > 0);
    QVERIFY2(found.isEmpty(), qPrintable(found.join(u'\n')));
}

QTEST_GUILESS_MAIN(TaskTest)
#include "test_task.moc"

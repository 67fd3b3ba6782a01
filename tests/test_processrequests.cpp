// What reaches the running program from outside its window: the termination signals and a
// second start asking it to come to the front. Each must arrive, once, as a signal of the
// object on the thread of the event loop, whatever thread the kernel hands it to.

#include "app/processrequests.h"
#include "isolation.h"

#include <signal.h>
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
};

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

QTEST_GUILESS_MAIN(ProcessRequestsTest)
#include "test_processrequests.moc"

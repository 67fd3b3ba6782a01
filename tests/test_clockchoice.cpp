// The choice of clock backend as a table: every combination of the three facts, what it gives,
// and which facts it asked. A fact asked where the choice does not depend on it costs a D-Bus
// round trip at every start (or may start timedated), and one asked out of order may fail: an
// unreachable timedated cannot say whether time sync is on.

#include "platform/clock/choice.h"

#include <QtTest>

using namespace jikuvane;

Q_DECLARE_METATYPE(jikuvane::ClockSetter)

namespace {

// The facts of one row, each counting how often it was asked.
struct CountedFacts {
    bool cap, reachable, readable;
    int capAsked = 0, reachableAsked = 0, readableAsked = 0;

    ClockFacts facts() {
        return {[this] { return ++capAsked, cap; }, [this] { return ++reachableAsked, reachable; },
                [this] { return ++readableAsked, readable; }};
    }
    QString asked() const {
        QStringList names;
        if (capAsked) names << QStringLiteral("cap×%1").arg(capAsked);
        if (reachableAsked) names << QStringLiteral("reachable×%1").arg(reachableAsked);
        if (readableAsked) names << QStringLiteral("readable×%1").arg(readableAsked);
        return names.join(u' ');
    }
};

}  // namespace

class ClockChoiceTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void table_data();
    void table();
};

void ClockChoiceTest::table_data() {
    QTest::addColumn<bool>("cap");
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<ClockSetter>("setter");
    QTest::addColumn<QString>("askedForSetter");
    QTest::addColumn<bool>("suspends");
    QTest::addColumn<QString>("askedForTimeSync");

    using S = ClockSetter;
    const QString none;
    const QString cap = QStringLiteral("cap×1");
    const QString reach = QStringLiteral("reachable×1");
    const QString both = QStringLiteral("reachable×1 readable×1");
    const QString capReach = QStringLiteral("cap×1 reachable×1");
    // With the capability the kernel sets the clock whatever timedated does, and time sync is
    // suspended only where timedated can switch it.
    QTest::newRow("cap, timedated reads time sync")
        << true << true << true << S::Kernel << cap << true << both;
    QTest::newRow("cap, timedated without service manager")
        << true << true << false << S::Kernel << cap << false << both;
    QTest::newRow("cap, no timedated")
        << true << false << false << S::Kernel << cap << false << reach;
    QTest::newRow("cap, no timedated (readable not asked)")
        << true << false << true << S::Kernel << cap << false << reach;
    // Without it timedated sets the clock where it is reachable, and always suspends time sync
    // (it refuses, saying why, where it cannot read it).
    QTest::newRow("no cap, timedated reads time sync")
        << false << true << true << S::Timedated << capReach << true << none;
    QTest::newRow("no cap, timedated without service manager")
        << false << true << false << S::Timedated << capReach << true << none;
    QTest::newRow("no cap, no timedated")
        << false << false << false << S::Nobody << capReach << false << none;
    QTest::newRow("no cap, no timedated (readable not asked)")
        << false << false << true << S::Nobody << capReach << false << none;
}

void ClockChoiceTest::table() {
    QFETCH(bool, cap);
    QFETCH(bool, reachable);
    QFETCH(bool, readable);
    QFETCH(ClockSetter, setter);
    QFETCH(QString, askedForSetter);
    QFETCH(bool, suspends);
    QFETCH(QString, askedForTimeSync);

    CountedFacts start{cap, reachable, readable};
    QCOMPARE(chooseSetter(start.facts()), setter);
    QCOMPARE(start.asked(), askedForSetter);

    CountedFacts change{cap, reachable, readable};
    QCOMPARE(suspendsTimeSync(setter, change.facts()), suspends);
    QCOMPARE(change.asked(), askedForTimeSync);
}

QTEST_GUILESS_MAIN(ClockChoiceTest)
#include "test_clockchoice.moc"

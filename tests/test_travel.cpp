#include <QtTest>
class TravelTest : public QObject { Q_OBJECT };
QTEST_GUILESS_MAIN(TravelTest)
#include "test_travel.moc"

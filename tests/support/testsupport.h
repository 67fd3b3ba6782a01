#pragma once

#include "platform/text/localtime.h"
#include "simulatedclock.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QLocale>
#include <QStringList>
#include <QTimer>
#include <QTimerEvent>
#include <ctime>
#include <memory>

namespace jikuvane::test {

// Sets the process time zone for the life of the guard.
class TimeZone {
  public:
    explicit TimeZone(const QByteArray& zone) : old_(qgetenv("TZ")) { set(zone); }
    ~TimeZone() { set(old_); }

  private:
    static void set(const QByteArray& zone) {
        if (zone.isEmpty())
            qunsetenv("TZ");
        else
            qputenv("TZ", zone);
        ::tzset();
    }
    QByteArray old_;
};

// Installs a clock for the life of the guard and puts the previous one back, also when a
// check fails half-way.
class ClockScope {
  public:
    explicit ClockScope(std::unique_ptr<ClockBackend> clock)
        : previous_(swapClock(std::move(clock))) {}
    ~ClockScope() { swapClock(std::move(previous_)); }
    ClockScope(const ClockScope&) = delete;
    ClockScope& operator=(const ClockScope&) = delete;

  private:
    std::unique_ptr<ClockBackend> previous_;
};

// Installs a simulated clock for the life of the guard and puts the previous one back.
class SimulatedClockScope {
  public:
    explicit SimulatedClockScope(RealUsec start,
                                 SimulatedClock::Flow flow = SimulatedClock::Flow::Manual)
        : SimulatedClockScope(std::make_unique<SimulatedClock>(start, flow)) {}
    // A simulated clock of a kind of the test's own.
    explicit SimulatedClockScope(std::unique_ptr<SimulatedClock> clock)
        : clock_(clock.get()), previous_(swapClock(std::move(clock))) {}
    ~SimulatedClockScope() { swapClock(std::move(previous_)); }
    SimulatedClock& operator*() const { return *clock_; }
    SimulatedClock* operator->() const { return clock_; }

  private:
    SimulatedClock* clock_;
    std::unique_ptr<ClockBackend> previous_;
};

inline RealUsec localMoment(int y, int mo, int d, int h, int mi, int s = 0, int usec = 0) {
    return *fromLocal({y, mo, d, h, mi, s, usec});
}

constexpr std::int64_t kSecond = 1'000'000;

// The moment most journeys go to, as typed into the five pickers (year, month, day, hour,
// minute), and where the clock then stands.
inline const QStringList kPickedTexts{QStringLiteral("2001"), QStringLiteral("10"),
                                      QStringLiteral("13"), QStringLiteral("9"),
                                      QStringLiteral("5")};
inline RealUsec pickedMoment() { return localMoment(2001, 10, 13, 9, 5); }

// The Japanese locale and time zone the tests' expected texts are written for.
inline void useJapan() {
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    qputenv("TZ", "Asia/Tokyo");
    ::tzset();
}

// One tick of a running timer, as the event loop delivers it: its timer event. False when the
// timer does not run.
[[nodiscard]] inline bool deliverTick(QTimer* timer) {
    if (!timer || !timer->isActive()) return false;
    QTimerEvent event(timer->timerId());
    QCoreApplication::sendEvent(timer, &event);
    return true;
}

}  // namespace jikuvane::test

#pragma once

#include "platform/systemclock.h"
#include "platform/timedated.h"

#include <QDBusConnection>
#include <memory>

namespace jikuvane {

// The clock backend for this process, chosen in one place:
// - an effective CAP_SYS_TIME (root, or a binary given it with setcap): DirectClock, which sets
//   the clock with clock_settime and suspends automatic time sync through timedated when
//   timedated is on the system bus and can tell whether time sync is on;
// - otherwise systemd-timedated on the system bus (running or activatable): TimedatedClock,
//   polkit asking the user;
// - neither: UnavailableClock, which reads the clock and refuses every change with a message
//   that says what is missing and how to get the right.
// DBUS_SYSTEM_BUS_ADDRESS names another system bus (tests use a private one).
std::unique_ptr<ClockBackend> makeClockBackend();

// Whether this process has CAP_SYS_TIME in its effective set. (Inside a user namespace of its
// own it may have it there and the kernel still refuses: SystemClock reports that as NoRight.)
bool hasEffectiveCapSysTime();

// clock_settime, with automatic time sync suspended for the journey when timedated is
// reachable on `bus`; without timedated it sets the clock and leaves time sync alone.
class DirectClock : public SystemClock {
  public:
    explicit DirectClock(QDBusConnection bus, TimeSync::Timing timing = {},
                         Timedated::Timeouts timeouts = {});
    DirectClock(const DirectClock&) = delete;
    DirectClock& operator=(const DirectClock&) = delete;

    void prepareChange() override;
    void changeAbandoned() override;
    void finishRestore() override;
    bool timeSyncWasOn() const override { return sync_.wasOn(); }
    void setTimeSyncWasOn(bool wasOn) override { sync_.setWasOn(wasOn); }
    bool timeSyncIsOn() const override { return managesTimeSync() && timedated_.ntp(); }

    // Whether time sync is looked after here: timedated is reachable on the bus and can tell
    // whether time sync is on.
    bool managesTimeSync() const { return timedated_.reachable() && timedated_.knowsTimeSync(); }

  private:
    Timedated timedated_;
    TimeSync sync_;
};

// Reads the kernel's clocks; refuses every change, before anything is touched.
class UnavailableClock : public SystemClock {
  public:
    // `details`: what was looked for and not found.
    explicit UnavailableClock(QString details);

    void setRealtime(RealUsec target) override;
    void setRealtimeTracking(const std::function<RealUsec()>& target) override;
    void prepareChange() override;
    QString name() const override { return QStringLiteral("unavailable"); }

    // The message every change gets.
    RuntimeError refusal() const;

  private:
    QString details_;
};

}  // namespace jikuvane

#include "platform/timesync.h"

#include "platform/timedated.h"

namespace jikuvane {

TimeSync::TimeSync(Timedated& timedated, Timing timing) : timedated_(timedated), timing_(timing) {}

bool TimeSync::suspend() {
    settle_ = QDeadlineTimer();
    wasOn_ = false;
    if (!timedated_.ntp()) return true;
    timedated_.setNtp(false);
    wasOn_ = true;
    settle_ = QDeadlineTimer(timing_.settleMs);
    try {
        // timedated goes on reporting time sync on until the service has stopped.
        while (timedated_.ntp()) {
            if (settle_.hasExpired()) return false;
            pause();
        }
    } catch (const RuntimeError&) {
        // The change will not happen: leave time sync as it was.
        try {
            resumeAfterAbandon();
        } catch (const RuntimeError&) {
            // The first failure is the one to tell.
        }
        throw;
    }
    return true;
}

bool TimeSync::settling() const { return !settle_.hasExpired(); }

void TimeSync::pause() const { Timedated::pause(timing_.pollMs); }

void TimeSync::resumeAfterAbandon() {
    if (!wasOn_) return;
    wasOn_ = false;
    settle_ = QDeadlineTimer();
    timedated_.setNtp(true);
}

void TimeSync::resumeAfterRestore() {
    if (!wasOn_) return;
    // Tried once: when it fails, the user is told to turn it on, and the next journey starts
    // from what time sync is then.
    wasOn_ = false;
    settle_ = QDeadlineTimer();
    try {
        timedated_.setNtp(true);
    } catch (const RuntimeError& error) {
        throw RuntimeError(RuntimeError::Kind::TimeSync,
                           QStringLiteral("自動時刻合わせを再開できませんでした。") +
                               error.message() +
                               QStringLiteral("\nシステムの日時の設定で自動時刻合わせをオンに戻して"
                                              "ください（端末では timedatectl set-ntp true）。"),
                           error.details());
    }
}

}  // namespace jikuvane

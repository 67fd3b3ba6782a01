#include "platform/timedated/timesync.h"

#include "platform/logging.h"
#include "platform/timedated/timedated.h"

#include <optional>

namespace jikuvane {

TimeSync::TimeSync(Timedated& timedated, Timing timing) : timedated_(timedated), timing_(timing) {}

Task<bool> TimeSync::suspend() {
    settle_ = QDeadlineTimer();
    wasOn_ = false;
    const bool on = co_await timedated_.ntp();
    if (!on) co_return true;
    std::optional<RuntimeError> failed;
    try {
        co_await timedated_.setNtp(false);
    } catch (const RuntimeError& error) {
        if (Timedated::refusedBeforeAnything(timedated_.lastError())) throw;
        failed = error;
    }
    if (failed) {
        const RuntimeError told = co_await afterFailedStop(*failed);
        throw told;
    }
    wasOn_ = true;
    settle_ = QDeadlineTimer(timing_.settleMs);
    std::exception_ptr waitFailed;
    try {
        // timedated goes on reporting time sync on until the service has stopped.
        for (;;) {
            const bool stillOn = co_await timedated_.ntp();
            if (!stillOn) break;
            if (settle_.hasExpired()) co_return false;
            co_await pause();
        }
    } catch (const RuntimeError&) {
        waitFailed = std::current_exception();
    }
    if (!waitFailed) co_return true;
    // The change will not happen: leave time sync as it was.
    try {
        co_await resumeAfterAbandon();
    } catch (const RuntimeError&) {
        // The first failure is the one to tell.
        logIgnored(lcTimedated(), QStringLiteral("Turning time sync back on after a failed "
                                                 "wait for it to stop failed"));
    }
    std::rethrow_exception(waitFailed);
}

Task<RuntimeError> TimeSync::afterFailedStop(RuntimeError error) {
    // timedated disables the time sync service before it stops it; a stop that fails leaves
    // it running but disabled (off from the next start on), and SetNTP(false) answers with the
    // failure. So it is switched on again, whatever the failure.
    QString again;
    try {
        co_await timedated_.setNtp(true);
        const bool backOn = co_await timedated_.ntp();
        if (backOn) co_return error;
        again = QStringLiteral("%1 property NTP false after SetNTP(true)")
                    .arg(QStringLiteral("org.freedesktop.timedate1"));
    } catch (const RuntimeError& failure) {
        again = failure.details();
    }
    co_return RuntimeError(RuntimeError::Kind::TimeSync,
                           error.message() + u'\n' +
                               tr("自動時刻合わせがオフのままになっているかもしれません。"
                                  "システムの日時の設定で自動時刻合わせをオンにしてくだ"
                                  "さい（端末では timedatectl set-ntp true）。"),
                           error.details() + u'\n' + again);
}

RuntimeError TimeSync::didNotStop(const QString& details) const {
    return RuntimeError(RuntimeError::Kind::TimeSync,
                        tr("自動時刻合わせを止めましたが、%1待っても止まらなかったため、"
                           "時計を変更しませんでした。しばらく待ってから、もう一度試して"
                           "ください。",
                           "%1: the wait")
                            .arg(duration(timing_.settleMs)),
                        details);
}

bool TimeSync::settling() const { return !settle_.hasExpired(); }

Task<void> TimeSync::resumeAfterAbandon() {
    if (!wasOn_) co_return;
    wasOn_ = false;
    settle_ = QDeadlineTimer();
    co_await timedated_.setNtp(true);
}

Task<void> TimeSync::resumeAfterRestore() {
    if (!wasOn_) co_return;
    // Tried once: when it fails, the user is told to turn it on, and the next journey starts
    // from what time sync is then.
    wasOn_ = false;
    settle_ = QDeadlineTimer();
    std::optional<RuntimeError> failed;
    try {
        co_await timedated_.setNtp(true);
    } catch (const RuntimeError& error) {
        failed = error;
    }
    if (failed) {
        const RuntimeError& error = *failed;
        throw RuntimeError(RuntimeError::Kind::TimeSync,
                           tr("自動時刻合わせを再開できませんでした。%1\n"
                              "システムの日時の設定で自動時刻合わせをオンに戻して"
                              "ください（端末では timedatectl set-ntp true）。",
                              "%1: why, in whole sentences")
                               .arg(error.message()),
                           error.details());
    }
}

}  // namespace jikuvane

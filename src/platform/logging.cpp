/*
 * Logs failures that the program goes on after, as info messages whose reason comes from the
 * exception being handled or from an errno value passed in.
 */
#include "platform/logging.h"

#include "platform/error.h"

#include <cstring>
#include <exception>

namespace jikuvane {

// With the threshold at warning, info messages stay silent until a logging rule enables them.
Q_LOGGING_CATEGORY(lcTravel, "jikuvane.travel", QtWarningMsg)
Q_LOGGING_CATEGORY(lcWindow, "jikuvane.window", QtWarningMsg)
Q_LOGGING_CATEGORY(lcApp, "jikuvane.app", QtWarningMsg)
Q_LOGGING_CATEGORY(lcTimedated, "jikuvane.timedated", QtWarningMsg)
Q_LOGGING_CATEGORY(lcClock, "jikuvane.clock", QtWarningMsg)
Q_LOGGING_CATEGORY(lcSettings, "jikuvane.settings", QtWarningMsg)
Q_LOGGING_CATEGORY(lcLock, "jikuvane.lock", QtWarningMsg)

QString currentFailure() {
    // Rethrows to sort by type, so call this only while an exception is being handled: otherwise
    // `throw;` ends in std::terminate.
    try {
        throw;
    } catch (const RuntimeError& error) {
        QString reason = error.message();
        // Message "A" with details "B" gives "A (B)"; with an empty message, "B" stands alone.
        if (!error.details().isEmpty())
            reason += (reason.isEmpty() ? QString() : QStringLiteral(" (")) + error.details() +
                      (reason.isEmpty() ? QString() : QStringLiteral(")"));
        return reason.replace(u'\n', u' ');
    } catch (const std::exception& error) {
        return QString::fromLocal8Bit(error.what());
    } catch (...) {
        return QStringLiteral("unknown failure");
    }
}

void logIgnored(const QLoggingCategory& category, const QString& what) {
    if (!category.isInfoEnabled()) return;
    qCInfo(category).noquote().nospace() << what << ": " << currentFailure() << ", ignoring";
}

void logIgnoredErrno(const QLoggingCategory& category, const QString& what, int error) {
    if (!category.isInfoEnabled()) return;
    qCInfo(category).noquote().nospace()
        << what << ": " << QString::fromLocal8Bit(std::strerror(error)) << ", ignoring";
}

}  // namespace jikuvane

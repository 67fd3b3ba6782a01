#pragma once

#include <QLoggingCategory>
#include <QString>

namespace jikuvane {

// One logging category per room of the program. Each is quiet by default: what it logs are
// failures the program goes on from, at info level, which a category named here shows only
// when QT_LOGGING_RULES turns it on (e.g. QT_LOGGING_RULES='jikuvane.*=true'). So standard
// error stays the command line's own, and a start-up step that fails says nothing, unless
// the user asks.
Q_DECLARE_LOGGING_CATEGORY(lcTravel)     // jikuvane.travel: the journey
Q_DECLARE_LOGGING_CATEGORY(lcWindow)     // jikuvane.window: the window
Q_DECLARE_LOGGING_CATEGORY(lcApp)        // jikuvane.app: the process and the command line
Q_DECLARE_LOGGING_CATEGORY(lcTimedated)  // jikuvane.timedated: timedated and time sync
Q_DECLARE_LOGGING_CATEGORY(lcClock)      // jikuvane.clock: the clock backends
Q_DECLARE_LOGGING_CATEGORY(lcSettings)   // jikuvane.settings: the settings and their store
Q_DECLARE_LOGGING_CATEGORY(lcLock)       // jikuvane.lock: the machine-wide journey lock

// The reason of the exception being handled: a RuntimeError's text and details, an
// exception's what(), or a word for anything else. Only inside a catch block.
QString currentFailure();

// Logs the failure being handled, which the program goes on from: "WHAT: REASON, ignoring".
// Only inside a catch block.
void logIgnored(const QLoggingCategory& category, const QString& what);
// The same for a system call that failed with `error` (an errno): "WHAT: strerror, ignoring".
void logIgnoredErrno(const QLoggingCategory& category, const QString& what, int error);

}  // namespace jikuvane

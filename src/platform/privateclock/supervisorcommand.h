#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

namespace jikuvane {

// The command line that runs `command` (its first word the program's name, `program` the
// program's file) on the private clock of travel --only through the supervisor
// (jikuvane-clock-supervisor), starting at `startNs` nanoseconds of the Unix epoch; `strict`
// ends with status 69 where the supervisor cannot follow COMMAND instead of falling back on the
// preload library. The program to start comes first. Without a supervisor beside `binaryDir` or
// where it is installed, `command` itself, started as `program`.
QStringList privateClockCommand(const QString& binaryDir, const QString& program,
                                const QStringList& command, std::int64_t startNs, bool strict);

}  // namespace jikuvane

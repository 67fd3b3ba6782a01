#pragma once

#include <QCoreApplication>

namespace jikuvane {

// The program with arguments: the commands that need no window (travel, status, restore) and
// --help and --version. Makes its own QCoreApplication: no window system, no session bus.
// Gives the exit status.
int runCommandLine(int argc, char** argv);

// The exit statuses of the commands, besides 0 and a COMMAND's own status.
namespace exitcode {
constexpr int kAway = 1;              // status: the clock is away
constexpr int kUsage = 2;             // a misused command line or a moment that cannot be
constexpr int kNotMoved = 69;         // the clock (or the private clock) could not be moved
constexpr int kLeftAway = 70;         // the clock is, or may be, left away; the record stays
constexpr int kJourneyUnderWay = 75;  // another journey is under way or left away
constexpr int kCannotRun = 126;       // COMMAND was found but could not be started
constexpr int kNotFound = 127;        // COMMAND was not found
}  // namespace exitcode

// The texts of the command line, in one translation context.
class CommandLine {
    Q_DECLARE_TR_FUNCTIONS(jikuvane::CommandLine)

  public:
    static QString helpText();
};

}  // namespace jikuvane

#pragma once

#include "platform/error.h"

#include <QString>
#include <QStringList>

namespace jikuvane {

struct TravelRequest {
    QString moment;       // as given: "2001-10-13 09:05", "2001-10-13T09:05:30"
    bool only = false;    // a private clock for COMMAND instead of the system clock
    bool strict = false;  // with `only`: status 69 rather than the preload library's reach
    QStringList command;  // COMMAND and its arguments; never empty
};

// jikuvane travel: moves the clock (or, with `only`, COMMAND's private clock) to the moment,
// runs COMMAND and brings the clock home when it ends. Gives the exit status.
int runTravel(const TravelRequest& request);
// jikuvane status: 0 home, 1 away.
int runStatus();
// What a window whose display went hands over to the restore (see handOverOnDisplayLoss).
struct RestoreHandover {
    int lockFd = -1;           // the window's lock, held through the same open file
    int journeyLockFd = -1;    // the machine's journey lock, likewise
    int endFd = -1;            // a pipe that closes when the window's process has ended
    bool setUnderWay = false;  // a SetTime or SetNTP was under way, or still out
};

// jikuvane restore: brings home a clock that a run that died left away; 0 when home. With a
// handover, it takes over the window's lock, waits for the window's process to end, waits at
// most Timedated::kUnattendedWaitMs for a set under way to land, and gives every wait on
// timedated as long: nobody is at a screen to answer an authentication. A journey it cannot
// end keeps its record for the next start.
int runRestore(const RestoreHandover* handover = nullptr);

// One line on stderr, the program's name first: `text`, the error's reason and details.
void sayError(const QString& text);
void sayError(const QString& text, const RuntimeError& error);

}  // namespace jikuvane

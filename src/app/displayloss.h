#pragma once

#include <QCoreApplication>

namespace jikuvane {

// When the connection to the display breaks, Qt's window system plugin says so in a warning
// and ends the process from inside its event handling (X11: exit(1); Wayland: _exit(1)), in
// whatever the window was doing: away, in a press waiting on timedated, with a message open.
// From now on that warning hands the journey over to `jikuvane restore`, which needs no
// display: started with the locks that this process holds on `lockFd` (the window's) and
// `journeyLockFd` (the machine's journey lock), so that no other start comes in between, and
// told whether a SetTime or SetNTP was under way. This process then
// ends with status 1 and a line on standard error. At home, with no record and no set under
// way, nothing is started.
void handOverOnDisplayLoss(int lockFd, int journeyLockFd);

class DisplayLoss {
    Q_DECLARE_TR_FUNCTIONS(jikuvane::DisplayLoss)
};

}  // namespace jikuvane

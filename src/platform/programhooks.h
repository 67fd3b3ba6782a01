#pragma once

#include <functional>

namespace jikuvane {

// A clock set that the program stopped waiting for (no answer within its wait bound, an
// authorisation dialog still open) and that was answered afterwards; `applied`: it was carried
// out. The clock backend reports it here; the travel controller installs the handler.
void ClockAnsweredLate(bool applied);
std::function<void(bool)> SetClockAnsweredLateHandler(std::function<void(bool)> handler);

// Ends the program at once. The window installs what that means for it (stop its timer, leave
// the event loop); tests install a recorder.
void EndProgram();
std::function<void()> SetEndProgramHandler(std::function<void()> handler);

}  // namespace jikuvane

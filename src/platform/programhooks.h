#pragma once

#include <functional>

namespace jikuvane {

// Ends the program at once. The window installs what that means for it (stop its timer, leave
// the event loop); tests install a recorder.
void EndProgram();
std::function<void()> SetEndProgramHandler(std::function<void()> handler);

}  // namespace jikuvane

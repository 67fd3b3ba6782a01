#pragma once

// The window's part of the program (jikuvane-window.so), which the program loads when it is
// started without arguments: everything from the application object to the window's end.
// Returns the program's exit status.
extern "C" int jikuvane_window_main(int argc, char** argv);

// The type of that entry point, as the program looks it up.
using JikuvaneWindowMain = int (*)(int argc, char** argv);

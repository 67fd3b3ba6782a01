#pragma once

namespace jikuvane {

// Whether the program runs in secure-execution mode: with rights that its caller does not have
// (a file capability such as the README's `setcap cap_sys_time+ep`, or setuid).
bool inSecureExecution();

// In secure-execution mode, removes from the environment every variable that would make Qt, or
// a library under it, load code or data from a place that the caller chooses: a plugin path,
// a plugin or library by name, a folder of fonts, configuration or locale data. The C library
// drops its own such variables (LD_PRELOAD, GCONV_PATH, LOCPATH, TMPDIR, …) itself. Runs first
// in main(), before anything reads the environment; does nothing outside that mode.
void dropCallerChosenLoadPaths();

}  // namespace jikuvane

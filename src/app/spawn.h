#pragma once

#include <sys/types.h>
#include <functional>

namespace jikuvane {

struct Started {
    pid_t pid = -1;
    int error = 0;  // errno of a failed fork or exec
};

// Starts `file` with `argv` and `envp` in a child process that runs `prepare` first. `prepare`
// runs between fork and exec, so it makes only async-signal-safe calls; everything the child
// needs is made before. It gives 0, or an error for the caller (then there is no exec). Gives
// the child once its exec has succeeded.
Started forkExec(const char* file, char* const argv[], char* const envp[],
                 const std::function<int()>& prepare);

}  // namespace jikuvane

/*
 * Starts a program and learns before returning whether its exec worked, by blocking on a
 * close-on-exec pipe until an error code or end of file arrives.
 */
#include "app/spawn.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>

namespace jikuvane {

Started forkExec(const char* file, char* const argv[], char* const envp[],
                 const std::function<int()>& prepare) {
    // The child writes the errno of a failed exec here; a successful one closes it.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return {-1, errno};
    const pid_t pid = ::fork();
    if (pid < 0) {
        // Saved first, since the closes may overwrite errno.
        const int error = errno;
        ::close(report[0]);
        ::close(report[1]);
        return {-1, error};
    }
    if (pid == 0) {
        int error = prepare ? prepare() : 0;
        if (error == 0) {
            ::execve(file, argv, envp);
            error = errno;
        }
        [[maybe_unused]] const ssize_t n = ::write(report[1], &error, sizeof error);
        ::_exit(127);
    }
    ::close(report[1]);
    // With the parent's write end still open, the read would never reach end of file.
    int error = 0;
    ssize_t got;
    do got = ::read(report[0], &error, sizeof error);
    while (got < 0 && errno == EINTR);
    ::close(report[0]);
    // A full int means no exec happened; the child is reaped here because the caller gets no pid
    // to wait for.
    if (got == sizeof error) {
        ::waitpid(pid, nullptr, 0);
        return {-1, error};
    }
    return {pid, 0};
}

}  // namespace jikuvane

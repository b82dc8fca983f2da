#pragma once

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

// Runs job in a forked child of this process and returns the exit code it
// chose, or -1 when no child could be made or it did not exit by itself.
// The child has only the thread that forked it: job must not use QTest
// macros, threads or an event loop.
inline int exitCodeOfForkedJob(const std::function<int()> &job)
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(job());
    if (child < 0)
        return -1;
    int status = 0;
    pid_t waited = 0;
    while ((waited = ::waitpid(child, &status, 0)) < 0 && errno == EINTR) {
    }
    if (waited != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

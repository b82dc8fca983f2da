#include "repair/platform/ProcessStart.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char **environ;

namespace repair {

int LinuxProcessStart::startDetached(int fd, const std::string &programName,
                                     const std::vector<std::string> &arguments)
{
    // Everything the children need is built before fork: after it only
    // async-signal-safe calls are made.
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(programName.c_str()));
    for (const std::string &a : arguments)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);

    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0)
        return errno;

    const pid_t child = fork();
    if (child < 0) {
        const int error = errno;
        close(report[0]);
        close(report[1]);
        return error;
    }
    if (child == 0) {
        close(report[0]);
        setsid();
        const pid_t grandchild = fork();
        if (grandchild < 0) {
            const int error = errno;
            (void)!write(report[1], &error, sizeof error);
            _exit(1);
        }
        if (grandchild > 0)
            _exit(0);
        // A script is read by its interpreter through /dev/fd/<fd>, so the
        // descriptor must survive the exec. The installer starts with every
        // signal at its default and none blocked, whatever the tool chose
        // for itself (it ignores SIGPIPE): an ignored SIGXFSZ would stay
        // ignored in it and in everything it starts.
        fcntl(fd, F_SETFD, 0);
        struct sigaction defaults {};
        defaults.sa_handler = SIG_DFL;
        for (int sig = 1; sig < NSIG; ++sig)
            sigaction(sig, &defaults, nullptr);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        fexecve(fd, argv.data(), environ);
        const int error = errno;
        (void)!write(report[1], &error, sizeof error);
        _exit(127);
    }
    close(report[1]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // The pipe closes without a word when the exec succeeded.
    int error = 0;
    ssize_t n;
    do {
        n = read(report[0], &error, sizeof error);
    } while (n < 0 && errno == EINTR);
    close(report[0]);
    if (n == ssize_t(sizeof error))
        return error == 0 ? ECHILD : error;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return ECHILD;
    return 0;
}

} // namespace repair

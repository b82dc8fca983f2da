#include "repair/platform/DesktopDialogs.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <sstream>
#include <vector>

extern char **environ;

namespace repair {
namespace {

// Starts the program with the arguments; stdin from inputFd when >= 0.
pid_t spawn(const std::vector<std::string> &args, int inputFd)
{
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (inputFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, inputFd, STDIN_FILENO);
    // zenity must not inherit the ignored SIGPIPE.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    return pid;
}

// Exit code, or -1 when it did not run or ended by a signal.
int waitExit(pid_t pid)
{
    if (pid < 0)
        return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void writeAll(int fd, const std::string &text)
{
    const char *p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        p += n;
        left -= std::size_t(n);
    }
}

class ZenityProgress : public ProgressView {
public:
    ZenityProgress(pid_t pid, int pipe)
        : m_pid(pid)
        , m_pipe(pipe)
    {
    }
    ~ZenityProgress() override { close(); }

    void setText(const std::string &text) override
    {
        // One line per update; a line break would end the command early.
        std::string line = text;
        for (char &c : line) {
            if (c == '\n')
                c = ' ';
        }
        send("#" + line + "\n");
    }
    void setPermille(int permille) override
    {
        send(std::to_string(std::clamp(permille, 0, 1000) / 10) + "\n");
    }
    bool tick() override
    {
        if (m_pid < 0)
            return false;
        poll(nullptr, 0, 200);
        int status = 0;
        const pid_t r = waitpid(m_pid, &status, WNOHANG);
        if (r == m_pid || r < 0) {
            m_pid = -1; // Cancel, the close box, or zenity gone
            return false;
        }
        return true;
    }
    void close() override
    {
        if (m_pipe >= 0) {
            ::close(m_pipe);
            m_pipe = -1;
        }
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitExit(m_pid);
            m_pid = -1;
        }
    }

private:
    void send(const std::string &line)
    {
        if (m_pipe >= 0)
            writeAll(m_pipe, line);
    }

    pid_t m_pid;
    int m_pipe;
};

} // namespace

std::string findOnPath(const std::string &program, const EnvLookup &env)
{
    const std::optional<std::string> path = env("PATH");
    if (!path)
        return {};
    std::stringstream list(*path);
    std::string dir;
    while (std::getline(list, dir, ':')) {
        if (dir.empty() || dir.front() != '/')
            continue;
        const std::string candidate = dir + "/" + program;
        struct stat info {};
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

bool ZenityDialogs::askConfirmation(const std::string &title, const std::string &instruction,
                                    const std::string &content, const std::string &button,
                                    const std::string &cancel)
{
    // Texts are plain: folder names must not be read as markup.
    const pid_t pid = spawn({m_zenity, "--question", "--no-markup", "--title=" + title,
                             "--text=" + instruction + "\n\n" + content, "--ok-label=" + button,
                             "--cancel-label=" + cancel, "--icon-name=dialog-information"},
                            -1);
    return waitExit(pid) == 0;
}

void ZenityDialogs::showMessage(const std::string &title, const std::string &instruction,
                                const std::string &content)
{
    waitExit(spawn({m_zenity, "--error", "--no-markup", "--title=" + title,
                    "--text=" + instruction + "\n\n" + content},
                   -1));
}

std::unique_ptr<ProgressView> ZenityDialogs::openProgress(const std::string &title,
                                                          const std::string &instruction,
                                                          const std::string &text)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return nullptr;
    // Pulsating until the size is known; closed by the tool, never by
    // reaching 100 %.
    const pid_t pid = spawn({m_zenity, "--progress", "--pulsate", "--title=" + title,
                             "--text=" + instruction, "--width=460"},
                            fds[0]);
    ::close(fds[0]);
    if (pid < 0) {
        ::close(fds[1]);
        return nullptr;
    }
    auto view = std::make_unique<ZenityProgress>(pid, fds[1]);
    view->setText(text);
    return view;
}

void TerminalDialogs::print(const std::string &text)
{
    writeAll(m_output, text);
}

bool TerminalDialogs::askConfirmation(const std::string &title, const std::string &instruction,
                                      const std::string &content, const std::string &button,
                                      const std::string &cancel)
{
    if (!m_interactive)
        return false;
    const bool german = m_language == Language::German;
    print(title + "\n\n" + instruction + "\n\n" + content + "\n\n" + button + " " +
          (german ? "(j/N)? " : "(y/N)? "));
    std::string answer;
    char c = 0;
    while (true) {
        const ssize_t n = read(m_input, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || c == '\n')
            break;
        answer.push_back(c);
    }
    while (!answer.empty() && (answer.back() == ' ' || answer.back() == '\r'))
        answer.pop_back();
    const bool yes = answer == "y" || answer == "Y" || answer == "yes" ||
                     (german && (answer == "j" || answer == "J" || answer == "ja"));
    if (!yes)
        print(cancel + "\n");
    return yes;
}

void TerminalDialogs::showMessage(const std::string &title, const std::string &instruction,
                                  const std::string &content)
{
    print(title + "\n\n" + instruction + "\n\n" + content + "\n");
}

std::unique_ptr<Dialogs> desktopDialogs(const EnvLookup &env, Language language)
{
    const bool display =
        env("DISPLAY").value_or("") != "" || env("WAYLAND_DISPLAY").value_or("") != "";
    if (display) {
        std::string zenity = findOnPath("zenity", env);
        if (!zenity.empty())
            return std::make_unique<ZenityDialogs>(std::move(zenity));
    }
    return std::make_unique<TerminalDialogs>(
        STDIN_FILENO, STDERR_FILENO, isatty(STDIN_FILENO) && isatty(STDERR_FILENO), language);
}

} // namespace repair

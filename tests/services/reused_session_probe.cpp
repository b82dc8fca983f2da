// A game's session that ended, whose id another process took since, in a
// pid namespace of this program's own, where process ids are handed out
// predictably:
//  1. the launcher starts the game (its start file ends in exec: the
//     session's leader runs the game's program) and quits, the game runs on;
//  2. the game ends;
//  3. a new process takes the game's old id, leads a session of that id
//     (setsid), starts "sleep 300" there and ends;
//  4. the launcher is started again.
// It must read the game as not running, let it be uninstalled, and leave
// "sleep 300" alone when asked to stop the game. Prints what it found; exit
// code 0 when it went so, 1 when not, 2 on a fault of the probe itself, 125
// when no pid namespace can be made here (the reason on standard error).

#include "PrivateMount.h"
#include "TestEnvironment.h"
#include "UninstallToEnd.h"

#include "core/Config.h"
#include "network/ApiClient.h"
#include "platform/ProcessWatch.h"
#include "services/GamesService.h"
#include "services/InstallMarker.h"
#include "services/RunningGames.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {

using PrivateMountDetail::writeText;

int noNamespace(const char *why)
{
    std::fprintf(stderr, "%s\n", why);
    return kNoPrivateMount;
}

// Waits until the process is gone (reaped by the namespace's first
// process), at most about five seconds.
bool waitUntilGone(qint64 pid)
{
    for (int i = 0; i < 500; ++i) {
        if (!QFile::exists(QStringLiteral("/proc/%1").arg(pid)))
            return true;
        ::usleep(10000);
    }
    return false;
}

// Steps 1 to 4 (the namespace's second process, with threads of its own).
int run(int argc, char *argv[])
{
    TestEnvironment::setUp();
    TestEnvironment::setApplicationNames();
    qputenv("QUARNS_API_URL", "http://127.0.0.1:9");
    QCoreApplication app(argc, argv);
    Config::instance().load(QStringLiteral(":/config/launcher_config.json"));
    ApiClient::instance().setBaseUrl(Config::instance().apiUrl());
    const QString folder = TestEnvironment::root() + QStringLiteral("/Games/game_7");
    QDir().mkpath(folder);
    Config::instance().setGameInstallDir(7, folder);
    QFile start(folder + QStringLiteral("/Game.exe"));
    if (!start.open(QIODevice::WriteOnly) || start.write("#!/bin/sh\nexec sleep 300\n") <= 0)
        return 2;
    start.close();
    if (!writeInstallMarker(folder, 7, QStringLiteral("1.0.0")))
        return 2;
    const QByteArray sleep = QFile::encodeName(QStandardPaths::findExecutable("sleep"));

    // 1 and 2.
    qint64 game = 0;
    {
        RunningGames launcher;
        if (!launcher.launch(7, QStringLiteral("Game.exe")).isEmpty())
            return 2;
        game = launcher.processId(7);
    }
    if (game <= 1 || ::kill(pid_t(game), SIGKILL) != 0 || !waitUntilGone(game))
        return 2;

    // 3.
    if (!writeText("/proc/sys/kernel/ns_last_pid", QByteArray::number(game - 1))) {
        std::fprintf(stderr, "process ids cannot be handed out predictably here\n");
        return kNoPrivateMount;
    }
    const pid_t newcomer = ::fork();
    if (newcomer == 0) {
        ::setsid();
        if (::fork() == 0) {
            ::execl(sleep.constData(), "sleep", "300", static_cast<char *>(nullptr));
            ::_exit(127);
        }
        ::_exit(0);
    }
    int status = 0;
    if (newcomer < 0 || ::waitpid(newcomer, &status, 0) != newcomer)
        return 2;
    const QList<WatchedSession::Member> members = WatchedSession::membersOf(game);
    std::printf("the game was %lld, the new process %lld; its session holds %lld process(es)\n",
                qlonglong(game), qlonglong(newcomer), qlonglong(members.size()));
    if (newcomer != game || members.size() != 1)
        return 2;
    const qint64 stranger = members.first().pid;
    const int strangerFd = int(::syscall(SYS_pidfd_open, pid_t(stranger), 0));

    // 4.
    GamesService games;
    const bool followed = !games.runningGames()->gameIds().isEmpty();
    const bool running = games.isGameRunning(7);
    const bool stopped = games.runningGames()->stop(7);
    const UninstallEnd uninstall = uninstallToEnd(games, 7);
    // Whatever a stop sent reached it by now.
    pollfd ended{strangerFd, POLLIN, 0};
    const bool strangerEnded =
        strangerFd < 0 || ::poll(&ended, 1, 500) != 0 || WatchedProcess::startTimeOf(stranger) == 0;
    std::printf("followed %d, running %d, stopped %d, uninstall: %s%s, sleep 300 ended %d\n",
                int(followed), int(running), int(stopped), qPrintable(uninstall.refusal),
                qPrintable(uninstall.outcome), int(strangerEnded));
    return !followed && !running && !stopped && uninstall.refusal.isEmpty() &&
                   uninstall.outcome == QLatin1String("removed") && !strangerEnded
               ? 0
               : 1;
}

} // namespace

int main(int argc, char *argv[])
{
    // A user namespace too where the probe does not run as root; made
    // before any thread exists.
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWPID | CLONE_NEWNS) != 0) {
        if (::unshare(CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNS) != 0 ||
            !writeText("/proc/self/setgroups", "deny") ||
            !writeText("/proc/self/uid_map", "0 " + QByteArray::number(uid) + " 1") ||
            !writeText("/proc/self/gid_map", "0 " + QByteArray::number(gid) + " 1"))
            return noNamespace("no pid namespace of its own can be made here");
    }
    std::fflush(stdout);
    const pid_t first = ::fork();
    if (first < 0)
        return 2;
    if (first > 0) {
        int status = 0;
        while (::waitpid(first, &status, 0) < 0 && errno == EINTR) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
    }
    // The namespace's first process: its own view of the processes, and the
    // parent of every orphan, which it reaps.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0)
        ::_exit(noNamespace("no process file system of its own can be mounted here"));
    const pid_t probe = ::fork();
    if (probe == 0)
        std::exit(run(argc, argv)); // the test's temporary folder goes at its exit

    if (probe < 0)
        ::_exit(2);
    int result = 2;
    for (;;) {
        int status = 0;
        const pid_t reaped = ::waitpid(-1, &status, 0);
        if (reaped < 0 && errno == EINTR)
            continue;
        if (reaped < 0 || reaped == probe) {
            if (reaped == probe)
                result = WIFEXITED(status) ? WEXITSTATUS(status) : 2;
            break;
        }
    }
    ::_exit(result);
}

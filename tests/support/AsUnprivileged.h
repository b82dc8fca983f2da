#pragma once

#include <QByteArray>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <functional>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

// Tests run as root, which reads every file whatever its mode. For the
// cases that need a file this account cannot read, the body runs in a
// forked child that has dropped to the unprivileged user "nobody", with
// HOME and the XDG folders in a fresh folder of its own. The body returns 0
// for success or a number that says which check failed; it must not use
// QTest macros (they belong to the parent). Returns the child's exit status,
// or -1 when no unprivileged child can be made (no user "nobody").
inline int runAsNobody(const std::function<int()> &body)
{
    const passwd *nobody = ::getpwnam("nobody");
    if (!nobody || nobody->pw_uid == 0)
        return -1;
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/quarns-nobody-XXXXXX"));
    if (!home.isValid() || ::chown(QFile::encodeName(home.path()).constData(), uid, gid) != 0)
        return -1;
    const QByteArray base = QFile::encodeName(home.path());
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        ::setenv("HOME", base.constData(), 1);
        ::setenv("XDG_CONFIG_HOME", (base + "/.config").constData(), 1);
        ::setenv("XDG_DATA_HOME", (base + "/.local/share").constData(), 1);
        ::setenv("XDG_CACHE_HOME", (base + "/.cache").constData(), 1);
        ::setenv("XDG_STATE_HOME", (base + "/.local/state").constData(), 1);
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0 ||
            ::geteuid() == 0)
            ::_exit(90);
        const int result = body();
        ::_exit(result);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Root removes the child's files with the folder.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The same for a program of its own (QProcess), for checks that need the
// launcher's code in a process with a clean start: home is made the
// program's HOME with the XDG folders in it, and the program drops to
// "nobody" right before it starts. Without root it runs as this user, whose
// permissions count anyway. False when no unprivileged user can be had.
inline bool startAsNobody(QProcess &process, const QTemporaryDir &home)
{
    if (!home.isValid())
        return false;
    const QString base = home.path();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), base);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), base + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), base + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), base + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("XDG_STATE_HOME"), base + QStringLiteral("/.local/state"));
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    process.setProcessEnvironment(env);
    if (::geteuid() != 0)
        return true;
    const passwd *nobody = ::getpwnam("nobody");
    if (!nobody || nobody->pw_uid == 0 ||
        ::chown(QFile::encodeName(base).constData(), nobody->pw_uid, nobody->pw_gid) != 0)
        return false;
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    process.setChildProcessModifier([uid, gid] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0 ||
            ::geteuid() == 0)
            ::_exit(90);
    });
    return true;
}

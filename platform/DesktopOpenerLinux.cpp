#include "platform/DesktopOpener.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The status byte of a run: xdg-open's exit code, 255 when it did not end
// normally, 127 when it could not be started.
constexpr unsigned char kNotStarted = 127;
constexpr unsigned char kAbnormalEnd = 255;

void writeAll(int fd, unsigned char byte)
{
    while (::write(fd, &byte, 1) < 0 && errno == EINTR) {
    }
}

// Runs in the forked child, so only async-signal-safe calls: the launcher
// has threads, and another one may hold the heap's lock. The child starts a
// session of its own and forks the watcher, then ends at once so the
// launcher can reap it; the watcher, reparented away from the launcher,
// runs xdg-open and reports its end through the pipe.
[[noreturn]] void runChild(const char *program, char *const argv[], int statusFd)
{
    ::setsid();
    const pid_t watcher = ::fork();
    if (watcher != 0)
        _exit(0);

    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, nullptr); // the launcher may be gone
    // The launcher's child handler came along with the fork; it must not
    // reap xdg-open before the watcher does.
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    ::sigaction(SIGCHLD, &standard, nullptr);

    const pid_t opener = ::fork();
    if (opener == 0) {
        const int devNull = ::open("/dev/null", O_RDWR);
        if (devNull >= 0) {
            ::dup2(devNull, STDIN_FILENO);
            ::dup2(devNull, STDOUT_FILENO);
            ::dup2(devNull, STDERR_FILENO);
        }
        ::close(statusFd);
        ::sigaction(SIGPIPE, &standard, nullptr);
        ::execv(program, argv);
        _exit(kNotStarted);
    }
    unsigned char status = kNotStarted;
    if (opener > 0) {
        int waitStatus = 0;
        pid_t ended;
        do {
            ended = ::waitpid(opener, &waitStatus, 0);
        } while (ended < 0 && errno == EINTR);
        status = ended == opener && WIFEXITED(waitStatus)
                     ? static_cast<unsigned char>(WEXITSTATUS(waitStatus))
                     : kAbnormalEnd;
    }
    writeAll(statusFd, status);
    _exit(0);
}

} // namespace

DesktopOpener::DesktopOpener(QObject *parent)
    : QObject(parent)
{
}

DesktopOpener::~DesktopOpener()
{
    for (const QString &scheme : std::as_const(m_schemes))
        QDesktopServices::unsetUrlHandler(scheme);
}

void DesktopOpener::handleSchemes(const QStringList &schemes)
{
    for (const QString &scheme : schemes) {
        QDesktopServices::setUrlHandler(scheme, this, "open");
        if (!m_schemes.contains(scheme))
            m_schemes.append(scheme);
    }
}

void DesktopOpener::report(const QUrl &url, bool opened)
{
    // Never inside the caller's openUrl: it expects to return first.
    QMetaObject::invokeMethod(
        this, [this, url, opened] { Q_EMIT finished(url, opened); }, Qt::QueuedConnection);
}

void DesktopOpener::open(const QUrl &url)
{
    if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isDir())
        openFolder(url);
    else
        runXdgOpen(url);
}

void DesktopOpener::openFolder(const QUrl &url)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (program.isEmpty()) {
        runXdgOpen(url);
        return;
    }
    auto *query = new QProcess(this);
    query->setStandardInputFile(QProcess::nullDevice());
    query->setStandardErrorFile(QProcess::nullDevice());
    auto *limit = new QTimer(query);
    limit->setSingleShot(true);
    connect(limit, &QTimer::timeout, query, &QProcess::kill);
    connect(query, &QProcess::finished, this,
            [this, query, url](int exitCode, QProcess::ExitStatus status) {
                query->deleteLater();
                // A query that failed or hung says nothing: xdg-open finds out.
                if (status != QProcess::NormalExit || exitCode != 0) {
                    runXdgOpen(url);
                    return;
                }
                if (query->readAllStandardOutput().trimmed().isEmpty())
                    Q_EMIT finished(url, false);
                else
                    runXdgOpen(url);
            });
    connect(query, &QProcess::errorOccurred, this,
            [this, query, url](QProcess::ProcessError error) {
                if (error != QProcess::FailedToStart)
                    return;
                query->deleteLater();
                runXdgOpen(url);
            });
    query->start(program, {QStringLiteral("query"), QStringLiteral("default"),
                           QStringLiteral("inode/directory")});
    limit->start(m_handlerQueryTimeoutMs);
}

void DesktopOpener::runXdgOpen(const QUrl &url)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (program.isEmpty()) {
        report(url, false);
        return;
    }
    // Everything the child needs, made before the fork.
    const QByteArray programPath = QFile::encodeName(program);
    const QByteArray argument =
        url.isLocalFile() ? QFile::encodeName(url.toLocalFile()) : url.toEncoded();
    char *argv[] = {const_cast<char *>(programPath.constData()),
                    const_cast<char *>(argument.constData()), nullptr};

    int status[2];
    if (::pipe2(status, O_CLOEXEC) != 0) {
        report(url, false);
        return;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(status[0]);
        runChild(programPath.constData(), argv, status[1]);
    }
    ::close(status[1]);
    if (child < 0) {
        ::close(status[0]);
        report(url, false);
        return;
    }
    pid_t ended;
    do {
        ended = ::waitpid(child, nullptr, 0);
    } while (ended < 0 && errno == EINTR);

    const int readFd = status[0];
    ::fcntl(readFd, F_SETFL, ::fcntl(readFd, F_GETFL) | O_NONBLOCK);
    auto *notifier = new QSocketNotifier(readFd, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this, notifier, readFd, url] {
        unsigned char byte = kAbnormalEnd;
        ssize_t count;
        do {
            count = ::read(readFd, &byte, 1);
        } while (count < 0 && errno == EINTR);
        if (count < 0 && errno == EAGAIN)
            return;
        // No byte at all: the watcher died before xdg-open ended.
        const bool opened = count == 1 && byte == 0;
        notifier->setEnabled(false);
        notifier->deleteLater();
        Q_EMIT finished(url, opened);
    });
    // A watcher still waiting when the launcher ends writes into a closed
    // pipe, which it ignores.
    connect(notifier, &QObject::destroyed, [readFd] { ::close(readFd); });
}

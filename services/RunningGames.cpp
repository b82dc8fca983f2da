#include "services/RunningGames.h"

#include "core/Config.h"
#include "core/Log.h"
#include "core/SystemErrorText.h"
#include "network/WebSocketClient.h"
#include "platform/AtomicFile.h"
#include "platform/DetachedProcess.h"
#include "platform/FileIdentity.h"
#include "platform/FileLock.h"
#include "platform/FileLockQueue.h"
#include "platform/ProcessWatch.h"
#include "platform/ProgramDrive.h"
#include "services/InstallSafety.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace {

const QByteArray &currentBoot()
{
    static const QByteArray boot = WatchedProcess::bootId();
    return boot;
}

// Whether the file's mode lets this user run it.
bool modeLetsRun(const QString &file)
{
    struct stat info {};
    if (::stat(QFile::encodeName(file).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    const uid_t user = ::geteuid();
    if (user == 0)
        return (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
    if (info.st_uid == user)
        return (info.st_mode & S_IXUSR) != 0;
    if (info.st_gid == ::getegid())
        return (info.st_mode & S_IXGRP) != 0;
    return (info.st_mode & S_IXOTH) != 0;
}

} // namespace

RunningGames::RunningGames(QObject *parent)
    : QObject(parent)
    , m_records(std::make_unique<FileLockQueue>(recordLockPath()))
{
    m_poll.setInterval(kPollMs);
    connect(&m_poll, &QTimer::timeout, this, &RunningGames::poll);
    watchRecord();
    restore();
    readOthers();
}

QString RunningGames::recordPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
           QStringLiteral("/running_games.json");
}

QString RunningGames::recordLockPath()
{
    return recordPath() + QStringLiteral(".lock");
}

// A missing file is an empty list, and so is a damaged one: it only costs
// the games it named their guard. So is anything but a file of its own: a
// link there leads to a file the launcher has no business reading.
QList<RunningGames::Identity> RunningGames::readRecord()
{
    const int fd = ::open(QFile::encodeName(recordPath()).constData(),
                          O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP)
            logWarning(QStringLiteral("The record of running games is a link - ignored"));
        return {};
    }
    struct stat info {};
    QFile file;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return {};
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.read(1024 * 1024), &error);
    const QJsonValue games = document.object().value(QStringLiteral("games"));
    if (error.error != QJsonParseError::NoError || !games.isArray()) {
        logWarning(QStringLiteral("The record of running games is damaged - ignored"));
        return {};
    }
    QList<Identity> identities;
    for (const QJsonValue &value : games.toArray()) {
        const QJsonObject game = value.toObject();
        Identity identity;
        identity.gameId = game.value(QStringLiteral("game_id")).toInt();
        identity.pid = qint64(game.value(QStringLiteral("pid")).toDouble());
        identity.startTime = game.value(QStringLiteral("start_time")).toString().toULongLong();
        identity.bootId = game.value(QStringLiteral("boot_id")).toString().toLatin1();
        identity.startFile = game.value(QStringLiteral("start_file")).toString();
        identity.sessionId = qint64(game.value(QStringLiteral("session")).toDouble());
        identity.seenStart = game.value(QStringLiteral("session_seen")).toString().toULongLong();
        if (identity.gameId > 0 && identity.pid > 0 && identity.startTime > 0)
            identities.append(identity);
    }
    return identities;
}

RunningGames::Identity RunningGames::identityOf(int gameId, const WatchedSession &session,
                                                const QString &startFile)
{
    Identity identity{gameId, session.pid(), session.startTime(), currentBoot(), startFile};
    identity.sessionId = session.sessionId();
    identity.seenStart = session.seenStart();
    return identity;
}

std::shared_ptr<WatchedSession> RunningGames::runningSession(const Identity &identity)
{
    // A start time counts only within the boot it was read in. Pinned by
    // the start time: a process that got the id since is not the game's.
    if (identity.bootId != currentBoot())
        return nullptr;
    auto session = std::make_shared<WatchedSession>(identity.pid, identity.startTime,
                                                    identity.sessionId, identity.seenStart);
    return session->isRunning() ? session : nullptr;
}

void RunningGames::restore()
{
    const QList<Identity> recorded = readRecord();
    for (const Identity &identity : recorded) {
        if (indexOf(identity.gameId) >= 0)
            continue;
        auto process = runningSession(identity);
        if (!process)
            continue;
        logInfo(QStringLiteral("Game %1 is still running from an earlier start - followed again")
                    .arg(identity.gameId));
        m_games.append(follow(identity.gameId, std::move(process), identity.startFile));
    }
    if (!m_games.isEmpty())
        m_poll.start();
    if (m_games.size() != recorded.size())
        saveRecord();
}

// The record holds the games this run follows, and those another launcher
// of this user (in another session) follows that still run. Launchers
// merge it one at a time: one that read it while another was writing it
// would write the other's game out of it. A merge that cannot have the lock
// at once waits for it on a thread of its own, as long as the other holds
// it.
void RunningGames::saveRecord()
{
    QList<Identity> games;
    for (const Entry &entry : std::as_const(m_games)) {
        // A game that ended before it could be pinned has nothing to take back.
        if (entry.process->startTime() != 0)
            games.append(identityOf(entry.gameId, *entry.process, entry.startFile));
    }
    makeOwnerOnlyPath(QFileInfo(recordPath()).absolutePath());
    // At once when the lock is free (the record guards the game's files from
    // the other launcher from the start); else once it is.
    const FileLockQueue::Work merge = [games, letGo = m_letGo](FileLock &lock) {
        if (!lock.isLocked()) {
            // Its folder could not be made: nothing can be written there.
            logWarning(QStringLiteral("The record of running games cannot be locked: ") +
                       lock.path());
            return;
        }
        static std::atomic_bool said{false};
        if (lock.locksFolder() && !said.exchange(true))
            logWarning(QStringLiteral("The lock file %1 cannot be used (something else is in "
                                      "its place) - the launchers take the lock of its folder "
                                      "instead")
                           .arg(lock.path()));
        mergeRecord(games, letGo);
    };
    if (!m_records->runNow(merge))
        m_records->post(merge);
}

void RunningGames::mergeRecord(QList<Identity> games, const QList<Identity> &letGo)
{
    const QString path = recordPath();
    const QList<Identity> recorded = readRecord();
    for (const Identity &other : recorded) {
        if (games.contains(other) || letGo.contains(other) || !runningSession(other))
            continue;
        games.append(other);
    }
    if (games.isEmpty()) {
        const QFileInfo record(path);
        if ((record.exists() || record.isSymLink()) && !QFile::remove(path))
            logWarning(QStringLiteral("Could not remove the record of running games: ") + path);
        return;
    }
    QJsonArray array;
    for (const Identity &game : std::as_const(games)) {
        QJsonObject entry{
            {QStringLiteral("game_id"), game.gameId},
            {QStringLiteral("pid"), game.pid},
            // Clock ticks since the boot may exceed what a JSON number holds
            // exactly.
            {QStringLiteral("start_time"), QString::number(game.startTime)},
            {QStringLiteral("boot_id"), QString::fromLatin1(game.bootId)},
        };
        if (!game.startFile.isEmpty())
            entry.insert(QStringLiteral("start_file"), game.startFile);
        if (game.sessionId > 0) {
            entry.insert(QStringLiteral("session"), game.sessionId);
            entry.insert(QStringLiteral("session_seen"), QString::number(game.seenStart));
        }
        array.append(entry);
    }
    AtomicWriteOptions options;
    options.ownerOnly = true;
    options.replaceLink = true;
    FileWriteError error;
    if (!writeFileAtomically(path,
                             QJsonDocument(QJsonObject{{QStringLiteral("games"), array}}).toJson(),
                             &error, options))
        logWarning(QStringLiteral("Could not keep the record of running games: ") +
                   describeWriteFailure(path, error));
}

bool RunningGames::finishRecord(int timeoutMs)
{
    return m_records->finish(timeoutMs);
}

void RunningGames::watchRecord()
{
    if (!m_watcher) {
        m_watcher = new QFileSystemWatcher(this);
        const auto changed = [this] {
            // The file replaced whole is a new file to watch.
            watchRecord();
            if (m_readPending)
                return;
            m_readPending = true;
            QTimer::singleShot(kFollowDelayMs, this, [this] {
                m_readPending = false;
                readOthers();
            });
        };
        connect(m_watcher, &QFileSystemWatcher::fileChanged, this, changed);
        connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, changed);
    }
    // The record's folder, or the nearest one above it before it exists,
    // and the record itself.
    const QString path = recordPath();
    QString folder = QFileInfo(path).absolutePath();
    while (!QFileInfo(folder).isDir() && QFileInfo(folder).absolutePath() != folder)
        folder = QFileInfo(folder).absolutePath();
    QStringList paths{folder};
    if (QFileInfo(path).isFile())
        paths.append(path);
    const QStringList watched = m_watcher->files() + m_watcher->directories();
    for (const QString &old : watched) {
        if (!paths.contains(old))
            m_watcher->removePath(old);
    }
    for (const QString &now : std::as_const(paths)) {
        if (!watched.contains(now))
            m_watcher->addPath(now);
    }
}

void RunningGames::readOthers()
{
    QList<Identity> others;
    QList<Identity> own;
    for (const Entry &entry : std::as_const(m_games))
        own.append(identityOf(entry.gameId, *entry.process, entry.startFile));
    for (const Identity &other : readRecord()) {
        if (own.contains(other) || m_letGo.contains(other) || indexOf(other.gameId) >= 0 ||
            others.contains(other) || !runningSession(other))
            continue;
        others.append(other);
    }
    if (others == m_others)
        return;
    m_others = others;
    if (!m_others.isEmpty() && !m_poll.isActive())
        m_poll.start();
    Q_EMIT changed();
}

QList<int> RunningGames::othersGameIds() const
{
    QList<int> ids;
    for (const Identity &other : m_others) {
        if (!ids.contains(other.gameId))
            ids.append(other.gameId);
    }
    return ids;
}

RunningGames::~RunningGames() = default;

void RunningGames::setWebSocketClient(WebSocketClient *client)
{
    m_webSocket = client;
    if (client)
        connect(client, &WebSocketClient::authenticated, this, &RunningGames::onTransportConnected);
}

void RunningGames::setPollInterval(int milliseconds)
{
    m_poll.setInterval(milliseconds);
}

QString RunningGames::launch(int gameId, const QString &executablePath)
{
    // A second copy would fight the first over its files and its presence.
    if (isRunning(gameId))
        return alreadyRunningText();
    const QString rel = executablePath.trimmed();
    if (rel.isEmpty())
        return tr("No start file is configured for this game yet.");
    // Games ship their own start file under a fixed name pattern; anything
    // else in the record is refused before it touches the disk.
    if (!isSafeRelativePath(rel) || !rel.endsWith(QStringLiteral(".exe"), Qt::CaseInsensitive)) {
        logWarning(
            QStringLiteral("Game %1: start file rejected: %2").arg(gameId).arg(rel.left(200)));
        return tr("The start file of this game is not valid. Please report this to support.");
    }

    const QString folder = Config::instance().gameInstallDir(gameId);
    const QString exe = resolveStartFile(folder, rel);
    if (exe.isEmpty() || !QFileInfo(exe).isFile()) {
        return tr("The game's start file was not found in %1. Use \"Verify files\" or reinstall "
                  "the game.")
            .arg(QDir::toNativeSeparators(folder));
    }

    // Downloaded files carry no permission to run; the start file gets it
    // here, after every path rule passed.
    QFile file(exe);
    const QFile::Permissions permissions = file.permissions();
    if (!(permissions & QFile::ExeOwner) && !file.setPermissions(permissions | QFile::ExeOwner))
        logWarning(QStringLiteral("Game %1: could not make the start file executable: %2")
                       .arg(gameId)
                       .arg(exe));

    qint64 pid = 0;
    int error = 0;
    if (!startDetachedProcess(exe, {}, QFileInfo(exe).absolutePath(), &pid, &error) || pid <= 0) {
        logError(QStringLiteral("Failed to launch game: ") + exe +
                 (error != 0 ? QStringLiteral(": ") + qt_error_string(error) : QString()));
        return startFailureText(error, exe, folder);
    }

    logInfo(QStringLiteral("Launched game: ") + exe);
    m_games.append(follow(gameId, std::make_shared<WatchedSession>(pid), rel));
    saveRecord();
    if (!m_poll.isActive())
        m_poll.start();
    sendStatus(QStringLiteral("in_game"), gameId);
    Q_EMIT changed();
    return {};
}

QString RunningGames::alreadyRunningText()
{
    return tr("The game is already running.");
}

QString RunningGames::startFailureText(int error)
{
    switch (error) {
    case ENOEXEC:
    case ELIBBAD:
        return tr("Could not start the game: its start file is not a program for this system. "
                  "Use \"Verify files\" to repair the game.");
    case EACCES:
    case EPERM:
        return tr("Could not start the game: there is no permission to run its start file. Use "
                  "\"Verify files\" to repair the game.");
    // The start file is there (it was looked for first): what is missing is
    // the interpreter its first line names or the loader of its program.
    case ENOENT:
    case ELIBACC:
        return tr("Could not start the game: a program that its start file needs is missing on "
                  "this system. Use \"Verify files\" to repair the game.");
    case 0:
        return tr("Could not start the game. Use \"Verify files\" to repair the game.");
    default:
        return tr("Could not start the game (%1). Use \"Verify files\" to repair the game.")
            .arg(systemErrorText(error));
    }
}

QString RunningGames::startFailureText(int error, const QString &startFile,
                                       const QString &gameFolder)
{
    if ((error == EACCES || error == EPERM) && modeLetsRun(startFile) &&
        !driveRunsPrograms(startFile))
        return tr("Could not start the game: the drive it is on does not let programs run (%1). "
                  "The game has to be on another drive: uninstall it, then install it into a "
                  "folder on a drive that lets programs run.")
            .arg(QDir::toNativeSeparators(gameFolder));
    return startFailureText(error);
}

RunningGames::Entry RunningGames::follow(int gameId, std::shared_ptr<WatchedSession> process,
                                         const QString &startFile)
{
    Entry entry{gameId, std::move(process), startFile, nullptr};
    const int fd = entry.process->leaderEndDescriptor();
    if (fd < 0 || entry.process->sessionId() == 0)
        return entry;
    // Let go of in the entry's end, which may come in the notifier's own
    // signal: it stops at once and goes when the event loop is back (or
    // with this object).
    entry.leaderEnd = std::shared_ptr<QSocketNotifier>(
        new QSocketNotifier(fd, QSocketNotifier::Read, this), [](QSocketNotifier *notifier) {
            notifier->setEnabled(false);
            notifier->deleteLater();
        });
    const std::weak_ptr<WatchedSession> session = entry.process;
    QSocketNotifier *notifier = entry.leaderEnd.get();
    connect(notifier, &QSocketNotifier::activated, this, [this, notifier, session] {
        notifier->setEnabled(false);
        if (const std::shared_ptr<WatchedSession> process = session.lock()) {
            const quint64 before = process->seenStart();
            process->leaderEnded();
            // The record names them too, for a launcher started later.
            if (process->seenStart() != before)
                saveRecord();
        }
        poll();
    });
    return entry;
}

int RunningGames::indexOf(int gameId) const
{
    for (int i = 0; i < m_games.size(); ++i) {
        if (m_games.at(i).gameId == gameId)
            return i;
    }
    return -1;
}

bool RunningGames::isRunning(int gameId)
{
    if (gameId < 1)
        return false;
    const int index = indexOf(gameId);
    if (index >= 0) {
        const Entry &entry = m_games.at(index);
        if (entry.process->pid() > 0 && entry.process->isRunning())
            return true;
        remove({gameId});
    }
    // Started by a launcher of the user in another session since.
    for (const Identity &other : readRecord()) {
        if (other.gameId == gameId && !m_letGo.contains(other) && runningSession(other))
            return true;
    }
    return false;
}

int RunningGames::currentGameId() const
{
    return m_games.isEmpty() ? 0 : m_games.constLast().gameId;
}

QList<int> RunningGames::gameIds() const
{
    QList<int> ids;
    ids.reserve(m_games.size());
    for (const Entry &entry : m_games)
        ids.append(entry.gameId);
    return ids;
}

qint64 RunningGames::processId(int gameId) const
{
    const int index = indexOf(gameId);
    return index < 0 ? 0 : m_games.at(index).process->pid();
}

void RunningGames::poll()
{
    QList<int> ended;
    bool seen = false;
    for (const Entry &entry : std::as_const(m_games)) {
        const quint64 before = entry.process->seenStart();
        if (entry.process->pid() <= 0 || !entry.process->isRunning())
            ended.append(entry.gameId);
        else
            seen = seen || entry.process->seenStart() != before;
    }
    // A new process of a game's session: the record names it, so a launcher
    // started later still knows the session by it.
    if (ended.isEmpty() && seen)
        saveRecord();
    remove(ended);
    // A game of another launcher that ended while that launcher could not
    // tell (it ended too) is seen here.
    if (!m_others.isEmpty())
        readOthers();
    if (m_games.isEmpty() && m_others.isEmpty())
        m_poll.stop();
}

void RunningGames::remove(const QList<int> &ended)
{
    if (ended.isEmpty())
        return;
    const int before = currentGameId();
    for (int gameId : ended) {
        const int index = indexOf(gameId);
        if (index < 0)
            continue;
        const Entry &entry = m_games.at(index);
        m_letGo.append(identityOf(entry.gameId, *entry.process, entry.startFile));
        m_games.removeAt(index);
        logInfo(QStringLiteral("Game ended"));
    }
    saveRecord();
    if (m_games.isEmpty() && m_others.isEmpty())
        m_poll.stop();
    // The server knows one game per player: the latest one still running.
    const int now = currentGameId();
    if (now != before) {
        if (now > 0)
            sendStatus(QStringLiteral("in_game"), now);
        else
            sendStatus(QStringLiteral("online"), 0);
    }
    Q_EMIT changed();
}

bool RunningGames::stop(int gameId)
{
    const int index = indexOf(gameId);
    if (index < 0)
        return false;

    const std::shared_ptr<WatchedSession> process = m_games.at(index).process;
    if (process->pid() > 0) {
        switch (process->terminate()) {
        case WatchedProcess::SignalResult::Sent:
            logInfo(QStringLiteral("Running game terminated on request"));
            // A game that ignores the request is ended after the grace
            // period; the pinned process is never confused with a newer one.
            QTimer::singleShot(m_stopGraceMs, this, [process] {
                if (process->isRunning() && process->kill() == WatchedProcess::SignalResult::Sent)
                    logWarning(QStringLiteral("Running game did not end in time and was killed"));
            });
            break;
        case WatchedProcess::SignalResult::Failed:
            logInfo(QStringLiteral("Could not terminate the running game"));
            break;
        case WatchedProcess::SignalResult::Gone:
            logWarning(QStringLiteral("Running game could not be opened for termination"));
            break;
        }
    }
    remove({gameId});
    return true;
}

void RunningGames::onTransportConnected()
{
    const int current = currentGameId();
    if (current > 0 && m_webSocket)
        m_webSocket->sendStatusUpdate(QStringLiteral("in_game"), current);
}

void RunningGames::sendStatus(const QString &status, int gameId)
{
    if (m_webSocket && m_webSocket->isConnected())
        m_webSocket->sendStatusUpdate(status, gameId);
}

/*
 * Keeps two pieces of work off the same game: within this process by a table under a mutex,
 * between processes by one lock file per game. takeLock asks the table first, then the file, and
 * hands back a Lock whose destructor clears both. The holder's note in the file says what it does
 * and which process it is. holder reads table and note to answer who has the game, and busyText
 * turns that answer into a sentence for the user.
 */
#include "services/GameFolder.h"

#include "core/GamesFolder.h"
#include "core/Log.h"
#include "platform/FileIdentity.h"
#include "platform/FileLock.h"
#include "platform/ProcessWatch.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QStandardPaths>

#include <unistd.h>

// Who works on the game: the lock of one game across the user's launchers,
// and what its holder does.

namespace {

// These words go into the lock file, so launchers running side by side must agree on them. None
// and Other both give "other".
const char *activityName(GameFolder::Activity activity)
{
    switch (activity) {
    case GameFolder::Activity::Install:
        return "install";
    case GameFolder::Activity::Update:
        return "update";
    case GameFolder::Activity::Verify:
        return "verify";
    case GameFolder::Activity::Uninstall:
        return "uninstall";
    case GameFolder::Activity::RemoveFiles:
        return "remove-files";
    case GameFolder::Activity::Start:
        return "start";
    case GameFolder::Activity::None:
    case GameFolder::Activity::Other:
        break;
    }
    return "other";
}

// Reverses activityName by trying the word of each activity listed. An activity left out of the
// list is read back as Other, like an unknown word.
GameFolder::Activity activityNamed(const QByteArray &name)
{
    for (GameFolder::Activity activity :
         {GameFolder::Activity::Install, GameFolder::Activity::Update, GameFolder::Activity::Verify,
          GameFolder::Activity::Uninstall, GameFolder::Activity::RemoveFiles,
          GameFolder::Activity::Start}) {
        if (name == activityName(activity))
            return activity;
    }
    return GameFolder::Activity::Other;
}

// The locks this launcher holds, by game: a lock file opened twice in one
// process would lock against itself, and the second holder is this
// launcher, not another one.
QMutex &heldMutex()
{
    static QMutex mutex;
    return mutex;
}
// Touched only with heldMutex() locked; takeLock enters a game and ~Lock removes it.
QHash<int, GameFolder::Activity> &held()
{
    static QHash<int, GameFolder::Activity> locks;
    return locks;
}

// "<activity> <pid> <start time>": who holds the lock; a note whose process
// is gone (a killed launcher) says nothing.
QByteArray noteFor(GameFolder::Activity activity)
{
    const qint64 pid = ::getpid();
    // For example "update 4321 987654" and a line end. readNote splits at the spaces, so an
    // activity's word must not contain one.
    return QByteArray(activityName(activity)) + ' ' + QByteArray::number(pid) + ' ' +
           QByteArray::number(WatchedProcess::startTimeOf(pid)) + '\n';
}

GameFolder::Activity readNote(const QString &path, bool *alive)
{
    const QList<QByteArray> fields = FileLock::readNote(path).trimmed().split(' ');
    *alive = false;
    // An empty note splits into one empty field and so ends here, with alive false.
    if (fields.size() != 3)
        return GameFolder::Activity::Other;
    // Text that is no number converts to 0, which the test below refuses. The start time guards
    // against a pid given out again: for "update 4321 987654", a process 4321 with another start
    // time does not count as alive.
    const qint64 pid = fields.at(1).toLongLong();
    const quint64 start = fields.at(2).toULongLong();
    *alive = pid > 0 && start != 0 && WatchedProcess::startTimeOf(pid) == start;
    return activityNamed(fields.at(0));
}

} // namespace

struct GameFolder::Lock::File {
    explicit File(const QString &path)
        : lock(path)
    {
    }
    FileLock lock;
};

GameFolder::Lock::Lock(int gameId, GameFolder::Activity activity, std::unique_ptr<File> file)
    : m_gameId(gameId)
    , m_activity(activity)
    , m_file(std::move(file))
{
}

GameFolder::Lock::~Lock()
{
    {
        QMutexLocker locker(&heldMutex());
        held().remove(m_gameId);
    }
    m_file->lock.unlock();
}

// Lets a holder go from one kind of work to another without giving the game up in between. The
// table informs this process, the note the other launchers.
void GameFolder::Lock::setActivity(GameFolder::Activity activity)
{
    m_activity = activity;
    {
        QMutexLocker locker(&heldMutex());
        held().insert(m_gameId, activity);
    }
    m_file->lock.setNote(noteFor(activity));
}

QString GameFolder::lockPath(int gameId)
{
    // GameLocksWatch takes the folder from lockPath(1) and reads the id back out of names like
    // "game_7.lock". The folder must therefore be the same for every game, and a new form of name
    // has to be changed there too.
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
           QStringLiteral("/game-locks/") + gameFolderName(gameId) + QStringLiteral(".lock");
}

std::unique_ptr<GameFolder::Lock> GameFolder::takeLock(int gameId, Activity activity, Holder *busy)
{
    if (busy)
        *busy = {};
    // Held until the return, so that looking the game up and entering it are one step: two threads
    // cannot both find it free.
    QMutexLocker locker(&heldMutex());
    if (held().contains(gameId)) {
        if (busy)
            *busy = {held().value(gameId), false};
        return nullptr;
    }
    const QString path = lockPath(gameId);
    makeOwnerOnlyPath(QFileInfo(path).absolutePath());
    auto file = std::make_unique<Lock::File>(path);
    if (!file->lock.lock(0)) {
        // A failure with the file not open says nothing about another holder, so the work goes
        // ahead on the table alone. No note is written, so other launchers do not learn of it.
        if (!file->lock.isOpen()) {
            logWarning(QStringLiteral("Game %1: the lock file %2 cannot be made - only this "
                                      "launcher's own work on the game is kept apart")
                           .arg(gameId)
                           .arg(path));
            held().insert(gameId, activity);
            return std::unique_ptr<Lock>(new Lock(gameId, activity, std::move(file)));
        }
        bool alive = false;
        const Activity other = readNote(path, &alive);
        // A note whose process is gone cannot describe the present holder, so the activity becomes
        // Other. The second field stays true, as the lock itself was refused.
        if (busy)
            *busy = {alive ? other : Activity::Other, true};
        logInfo(QStringLiteral("Game %1: another launcher of this user works on it (%2)")
                    .arg(gameId)
                    .arg(QString::fromLatin1(activityName(other))));
        return nullptr;
    }
    file->lock.setNote(noteFor(activity));
    held().insert(gameId, activity);
    return std::unique_ptr<Lock>(new Lock(gameId, activity, std::move(file)));
}

// The answer is a snapshot: the game may be taken or let go right after it. Work on the game needs
// takeLock, not this.
GameFolder::Holder GameFolder::holder(int gameId)
{
    {
        QMutexLocker locker(&heldMutex());
        if (held().contains(gameId))
            return {held().value(gameId), false};
    }
    // The note of a launcher that still runs: it empties the note before it
    // lets go, and the note of one that was killed names a process gone.
    bool alive = false;
    const Activity activity = readNote(lockPath(gameId), &alive);
    return alive ? Holder{activity, true} : Holder{};
}

QString GameFolder::busyText(const Holder &holder)
{
    // This launcher's own work. The first argument of translate is the context its translation is
    // looked up in, so changing the context or the text loses the translation.
    if (!holder.otherLauncher) {
        switch (holder.activity) {
        case Activity::Uninstall:
        case Activity::RemoveFiles:
            return QCoreApplication::translate("GameUpdater", "The game is being uninstalled.");
        case Activity::None:
            return {};
        default:
            return QCoreApplication::translate("GamesService",
                                               "The game's files are being installed, updated or "
                                               "checked. Cancel that or wait until it has "
                                               "finished, then uninstall the game.");
        }
    }
    switch (holder.activity) {
    case Activity::Install:
        return QCoreApplication::translate("GameFolder",
                                           "The game is being installed by the launcher in another "
                                           "session. Wait until it has finished there.");
    case Activity::Update:
        return QCoreApplication::translate("GameFolder",
                                           "The game is being updated by the launcher in another "
                                           "session. Wait until it has finished there.");
    case Activity::Verify:
        return QCoreApplication::translate("GameFolder",
                                           "The game's files are being verified by the launcher in "
                                           "another session. Wait until it has finished there.");
    case Activity::Uninstall:
        return QCoreApplication::translate("GameFolder",
                                           "The game is being uninstalled by the launcher in "
                                           "another session.");
    case Activity::RemoveFiles:
        return QCoreApplication::translate("GameFolder",
                                           "The files of the game's unfinished installation are "
                                           "being removed by the launcher in another session.");
    case Activity::Start:
        return QCoreApplication::translate("GameFolder",
                                           "The game is being started by the launcher in another "
                                           "session.");
    case Activity::None:
        return {};
    // Gets the general text below, as does a refusal by takeLock where the note named no running
    // process.
    case Activity::Other:
        break;
    }
    return QCoreApplication::translate("GameFolder",
                                       "The launcher in another session is working on the game's "
                                       "files. Wait until it has finished there.");
}

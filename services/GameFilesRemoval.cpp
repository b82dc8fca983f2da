/*
 * Deletes a game's folder through directory descriptors and turns the outcome into text for the
 * player. removeGameFiles builds one Removal, whose run() opens the parent folder and then
 * branches: a link goes to removeLink, a real folder to removeContents, which judges it, marks it,
 * empties it and last removes the folder itself. Both paths fill the same result, and an early
 * return hands back what it holds so far. The text functions at the end work from that result.
 */
#include "services/GameFilesRemoval.h"

#include "core/Log.h"
#include "core/SystemErrorText.h"
#include "platform/FileReplace.h"
#include "services/InstallMarker.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace {

// A descriptor, closed when it goes.
struct OpenFd {
    explicit OpenFd(int descriptor)
        : fd(descriptor)
    {
    }
    ~OpenFd()
    {
        // A failed open leaves -1 here, so a caller can wrap the result first and test it
        // afterwards.
        if (fd >= 0)
            ::close(fd);
    }
    // Two copies would close the same number twice, the second time perhaps a descriptor that
    // another thread has just been given.
    OpenFd(const OpenFd &) = delete;
    OpenFd &operator=(const OpenFd &) = delete;
    int fd;
};

bool sameEntry(const struct stat &a, const struct stat &b)
{
    // An inode number is unique only within its device, so both must match. A rename keeps both,
    // while another entry put under the same name differs.
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

QString changedText(const QString &folder)
{
    return QCoreApplication::translate("GamesService",
                                       "%1 changed while the uninstall was starting, so nothing "
                                       "was deleted. Check the folder, then uninstall again.")
        .arg(QDir::toNativeSeparators(folder));
}

// What the uninstall of the folder that game judged writes into its mark.
bool heldAnInstallation(const GameFolder &game)
{
    // A half-finished uninstall never reads as installed, whatever it held at first. The answer
    // its first run wrote into the mark is therefore taken over when the uninstall is resumed.
    return game.state() == GameFolder::State::UninstallUnfinished ? game.uninstallWasInstalled()
                                                                  : game.isInstalled();
}

// Good for one removal: run() sets m_parent and m_name, which the two branches need. The options
// are held by reference and must outlive the object, which removeGameFiles ensures by using both
// within one expression.
class Removal {
public:
    Removal(const QString &folder, int gameId, const GameFilesRemovalOptions &options)
        : m_folder(folder)
        , m_gameId(gameId)
        , m_options(options)
    {
    }

    GameFilesRemoval run();

private:
    void step(const QString &path) const
    {
        // Called before the change it announces, so the callback can still set the stop flag while
        // the entry stands.
        if (m_options.beforeEach)
            m_options.beforeEach(path);
    }
    bool stopped() const { return m_options.stop && m_options.stop->load(); }
    GameFilesRemoval fail(GameFilesRemoval::Outcome outcome, const QString &path, int code)
    {
        // Keeps what the result has gathered so far, such as the removed count. The failure count
        // is exactly 1 here; a walk that failed on several entries fills in its own.
        m_result.outcome = outcome;
        m_result.failed = 1;
        m_result.failure = {path, code};
        return m_result;
    }
    GameFilesRemoval refuse(const QString &text)
    {
        m_result.outcome = GameFilesRemoval::Outcome::Refused;
        m_result.refusal = text;
        return m_result;
    }
    // The judged folder is the game's and the removal expected: empty, or
    // why not.
    QString refusalOf(const GameFolder &game, GameFolder::Removal kind) const
    {
        if (!game.isOwn())
            return GameFolder::notTheGamesRefusal(m_folder);
        // With no expectation set, either kind of removal is accepted.
        if (m_options.expected && *m_options.expected != kind)
            return changedText(m_folder);
        return {};
    }
    QString inFolder(const QString &name) const { return m_folder + QLatin1Char('/') + name; }

    GameFilesRemoval removeLink(const struct stat &link);
    GameFilesRemoval removeContents(int top);

    QString m_folder;
    int m_gameId;
    const GameFilesRemovalOptions &m_options;
    GameFilesRemoval m_result;
    // Borrowed from the OpenFd in run(), which closes it; valid only while run() is active.
    int m_parent = -1;
    QByteArray m_name;
};

GameFilesRemoval Removal::run()
{
    // Splits the path into parent and last name: "/games/game_7/" is cleaned to "/games/game_7",
    // giving "/games" and "game_7". For "/game_7" the slash is at 0 and the part before it is
    // empty, so "/" is opened instead. The root itself has no last name and is refused.
    const QString clean = QDir::cleanPath(m_folder);
    const qsizetype slash = clean.lastIndexOf(QLatin1Char('/'));
    const QString name = clean.mid(slash + 1);
    if (slash < 0 || name.isEmpty() || name == QLatin1String("..") || name == QLatin1String("."))
        return refuse(changedText(m_folder));
    m_name = QFile::encodeName(name);
    const OpenFd parent(
        ::open(QFile::encodeName(slash == 0 ? QStringLiteral("/") : clean.left(slash)).constData(),
               O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    m_parent = parent.fd;
    struct stat standing {};
    if (parent.fd < 0 ||
        ::fstatat(parent.fd, m_name.constData(), &standing, AT_SYMLINK_NOFOLLOW) != 0)
        return refuse(changedText(m_folder));
    if (S_ISLNK(standing.st_mode))
        return removeLink(standing);
    // Opened once, as a real folder: whatever is read, written and removed
    // below is this folder's.
    const OpenFd top(
        ::openat(parent.fd, m_name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // A plain file, or a link put there after the check above, makes the open fail with one of
    // these two codes. Other errors, such as EACCES, are reported as a folder that could not be
    // marked.
    if (top.fd < 0) {
        if (errno == ELOOP || errno == ENOTDIR)
            return refuse(changedText(m_folder));
        return fail(GameFilesRemoval::Outcome::NotMarked, m_folder, errno);
    }
    return removeContents(top.fd);
}

GameFilesRemoval Removal::removeLink(const struct stat &link)
{
    // Nothing where it leads is touched, so that need not be the game's
    // (the player may have made the link, to a folder of anything).
    if (m_options.expected && *m_options.expected != GameFolder::Removal::Link)
        return refuse(changedText(m_folder));
    // Read only for what the server was told and what the player is told.
    const OpenFd target(::openat(m_parent, m_name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Learned before the unlink, as the name leads nowhere afterwards. A target that cannot be
    // opened leaves both flags false, and the link is still removed.
    if (target.fd >= 0) {
        const GameFolder game = GameFolder::readIn(m_gameId, m_folder, target.fd);
        m_result.wasInstalled = heldAnInstallation(game);
        m_result.linkLedToTheGame = game.isOwn();
    }
    QByteArray led(PATH_MAX, Qt::Uninitialized);
    // readlinkat writes no terminating zero and returns the length, so just that many bytes are
    // decoded; its -1 on failure is clamped to 0.
    const ssize_t size = ::readlinkat(m_parent, m_name.constData(), led.data(), size_t(led.size()));
    const QString where = QFile::decodeName(led.left(std::max<ssize_t>(size, 0)));
    // A relative target counts from the folder the link is in: "/games/game_7" leading to
    // "../big/game_7" is told as "/big/game_7".
    m_result.linkTarget = QDir::cleanPath(
        QDir::isAbsolutePath(where) ? where
                                    : QFileInfo(m_folder).path() + QLatin1Char('/') + where);
    step(m_folder);
    // The link judged, not what took its place.
    struct stat now {};
    if (::fstatat(m_parent, m_name.constData(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISLNK(now.st_mode) || !sameEntry(now, link))
        return refuse(changedText(m_folder));
    // ENOENT means the link vanished after the check, which is the wanted end anyway. With flag 0
    // unlinkat does not remove a folder.
    if (::unlinkat(m_parent, m_name.constData(), 0) != 0 && errno != ENOENT)
        return fail(GameFilesRemoval::Outcome::Failed, m_folder, errno);
    m_result.outcome = GameFilesRemoval::Outcome::LinkRemoved;
    m_result.removed = 1;
    return m_result;
}

GameFilesRemoval Removal::removeContents(int top)
{
    GameFolder game = GameFolder::readIn(m_gameId, m_folder, top);
    // Fixed before marking: markUninstall reads the folder anew and, on a full disk, may rename
    // the marker into the mark. How the files go must stay as judged here.
    const bool shared = game.isSharedWithUser();
    const QString refusal = refusalOf(game, shared ? GameFolder::Removal::ListedFiles
                                                   : GameFolder::Removal::WholeFolder);
    if (!refusal.isEmpty())
        return refuse(refusal);
    m_result.wasInstalled = heldAnInstallation(game);

    const QString mark = inFolder(installPendingFileName());
    step(mark);
    FileWriteError markError;
    // EIO stands in for a failure that carries no code, so the player's text has a cause to name.
    if (!game.markUninstall(top, m_result.wasInstalled, &markError))
        return fail(GameFilesRemoval::Outcome::NotMarked, mark,
                    markError.isSet() ? markError.code : EIO);
    // Nothing is deleted yet, but the mark stands: the folder now reads as an unfinished
    // uninstall.
    if (stopped()) {
        m_result.outcome = GameFilesRemoval::Outcome::Stopped;
        return m_result;
    }

    FolderRemovalOptions walk;
    // The walk spares these four names because a resumed run needs them: the marker and the mark
    // show whose folder it is, the lists which files in a shared folder are the game's.
    walk.keepTopLevel = {installMarkerFileName(), installPendingFileName(),
                         installedFilesFileName(), placingFilesFileName()};
    walk.stop = m_options.stop;
    walk.beforeEach = m_options.beforeEach;
    walk.keepFoldersHolding = {installMarkerFileName(), installPendingFileName()};
    walk.mountsFromTable = m_options.mountsFromTable;
    // A folder the game shares with the user's files loses only the game's.
    const FolderRemovalResult contents =
        shared
            ? removeListedFilesIn(top, m_folder, gamesFilesIn(top, readInstalledFilesIn(top)), walk)
            : removeFolderContentsIn(top, m_folder, walk);
    m_result.removed = contents.removed;
    // Cuts off the folder and the slash after it: with "/games/game_7", 13 characters long,
    // "/games/game_7/mods/a" is taken from position 14 and gives "mods/a". This relies on m_folder
    // ending without a slash.
    const auto relative = [this](const QStringList &paths) {
        QStringList names;
        for (const QString &path : paths)
            names.append(path.mid(m_folder.size() + 1));
        names.sort();
        return names;
    };
    // Filled before the checks below, so a stopped or failed removal also tells what was left
    // alone.
    m_result.mounts = relative(contents.mounts);
    m_result.otherGames = relative(contents.kept);
    // Asked before the failures: a walk that was stopped after some entries had failed counts as
    // stopped.
    if (contents.stopped) {
        m_result.outcome = GameFilesRemoval::Outcome::Stopped;
        return m_result;
    }
    if (contents.failed > 0) {
        m_result.outcome = GameFilesRemoval::Outcome::Failed;
        m_result.failed = contents.failed;
        m_result.failure = contents.firstFailure;
        return m_result;
    }

    // The mark goes last: up to here it proves whose folder this is.
    for (const QString &name : {placingFilesFileName(), installedFilesFileName(),
                                installMarkerFileName(), installPendingFileName()}) {
        // Either list may be absent and is then passed over without a step or a count. The marker
        // and the mark skip this test and go straight to removeFolderEntryIn.
        struct stat st {};
        // Only a folder shared with the user's files holds the list.
        if ((name == installedFilesFileName() || name == placingFilesFileName()) &&
            ::fstatat(top, QFile::encodeName(name).constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        step(inFolder(name));
        // Asked after step(), so a stop set by the callback spares this very entry. Once the mark
        // is gone the flag is not read again.
        if (stopped()) {
            m_result.outcome = GameFilesRemoval::Outcome::Stopped;
            return m_result;
        }
        int error = 0;
        if (!removeFolderEntryIn(top, name, &error))
            return fail(GameFilesRemoval::Outcome::Failed, inFolder(name), error);
        ++m_result.removed;
    }
    if (shared) {
        // What is left is the user's: it stays, and the player hears what
        // (a mount, or another game's folder, is told as that).
        const QStringList told = m_result.mounts + m_result.otherGames;
        for (const QString &name : folderEntryNames(top)) {
            // Matches the reported folder itself and the folders on the way to it: with
            // "mods/disk" reported, "mods" is not listed as the user's. The slash in the prefix
            // keeps "mod" from matching.
            const bool aroundTold = std::any_of(told.cbegin(), told.cend(), [&](const QString &t) {
                return t == name || t.startsWith(name + QLatin1Char('/'));
            });
            if (!aroundTold)
                m_result.userFiles.append(name);
        }
        m_result.userFiles.sort();
    }
    step(m_folder);
    // Set before the folder itself is dealt with: the game is gone by now, so neither kept content
    // nor a failure below changes the outcome. Removed therefore does not promise that the folder
    // is gone.
    m_result.outcome = GameFilesRemoval::Outcome::Removed;
    // An empty folder left behind (its parent read-only) holds no game.
    if (m_result.leftSomething())
        return m_result;
    struct stat opened {};
    struct stat now {};
    // Only the folder emptied goes: one put in its place meanwhile stays.
    if (::fstat(top, &opened) != 0 ||
        ::fstatat(m_parent, m_name.constData(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
        !sameEntry(opened, now)) {
        logWarning(QStringLiteral("Game %1: the emptied folder was moved away from %2; it stays "
                                  "where it went")
                       .arg(m_gameId)
                       .arg(m_folder));
        return m_result;
    }
    // AT_REMOVEDIR takes only an empty folder, so a file added since the emptying makes this fail
    // and stays.
    if (::unlinkat(m_parent, m_name.constData(), AT_REMOVEDIR) != 0)
        logWarning(QStringLiteral("Game %1: the emptied folder %2 could not be removed: %3")
                       .arg(m_gameId)
                       .arg(m_folder, qt_error_string(errno)));
    return m_result;
}

} // namespace

GameFilesRemoval removeGameFiles(const QString &folder, int gameId,
                                 const GameFilesRemovalOptions &options)
{
    return Removal(folder, gameId, options).run();
}

QString removalCauseText(int errorNumber)
{
    switch (errorNumber) {
    case EACCES:
    case EPERM:
        // Deleting an entry needs write permission on the folder around it, not on the entry, so
        // the text names both.
        return QCoreApplication::translate("GamesService",
                                           "no permission - it or the folder it is in is "
                                           "read-only, protected or belongs to another user");
    case EBUSY:
        return QCoreApplication::translate("GamesService",
                                           "it is in use, or another drive is mounted there");
    default:
        return systemErrorText(errorNumber);
    }
}

QString someNames(const QStringList &names, qsizetype total)
{
    constexpr int kNamed = 3;
    const QString listed = names.mid(0, kNamed).join(QStringLiteral(", "));
    // total may be left at 0; the list's own length then counts. Five names give the first three
    // "and 2 more", and three names with a total of 10 give "and 7 more". %n is filled by
    // translate(), which also picks the plural form, and %1 by arg().
    const qsizetype all = std::max(total, names.size());
    if (all <= kNamed)
        return listed;
    return QCoreApplication::translate("GamesService", "%1 and %n more", nullptr, int(all - kNamed))
        .arg(listed);
}

QString removalStayedText(const GameFilesRemoval &removal, const QString &folder)
{
    // The outcome is not looked at, so a stopped or failed removal can also yield text here. Each
    // kind adds one sentence, and three empty lists give an empty string.
    QStringList told;
    if (!removal.mounts.isEmpty())
        told.append(QCoreApplication::translate("GamesService",
                                                "Something is mounted there, so it was left as "
                                                "it is: %1.")
                        .arg(someNames(removal.mounts)));
    if (!removal.otherGames.isEmpty())
        told.append(QCoreApplication::translate("GamesService",
                                                "Another game's folder was left as it is: %1.")
                        .arg(someNames(removal.otherGames)));
    if (!removal.userFiles.isEmpty())
        told.append(
            QCoreApplication::translate("GamesService", "What is not the game's stayed in %1: %2.")
                .arg(QDir::toNativeSeparators(folder), someNames(removal.userFiles)));
    return told.join(QLatin1Char(' '));
}

QString removalFailureText(const GameFilesRemoval &removal, const QString &folder)
{
    const QString cause = removalCauseText(removal.failure.code);
    // NotMarked names the whole folder, as nothing in it was touched, while Failed names the one
    // entry recorded in failure, even if more entries stayed. A refusal brings its own finished
    // text and ignores the cause.
    switch (removal.outcome) {
    case GameFilesRemoval::Outcome::NotMarked:
        return QCoreApplication::translate("GamesService",
                                           "The game could not be uninstalled: %1 could not be "
                                           "marked for removal (%2). Nothing was deleted.")
            .arg(QDir::toNativeSeparators(folder), cause);
    case GameFilesRemoval::Outcome::Failed:
        return QCoreApplication::translate("GamesService",
                                           "Not every file could be deleted: %1 (%2). Once that "
                                           "is fixed, finish the uninstall.")
            .arg(QDir::toNativeSeparators(removal.failure.path), cause);
    case GameFilesRemoval::Outcome::Refused:
        return removal.refusal;
    default:
        return {};
    }
}

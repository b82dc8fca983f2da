#include "services/GameFolder.h"

#include "core/Config.h"
#include "core/GamesFolder.h"
#include "core/Log.h"
#include "platform/FileIdentity.h"
#include "platform/FileReplace.h"
#include "platform/FolderRemoval.h"
#include "platform/MountPoints.h"
#include "platform/OpenFolder.h"
#include "services/InstallSafety.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QFileInfoList>
#include <QJsonObject>
#include <QSet>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>

namespace {

bool folderHasEntries(const QString &folder)
{
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    return it.hasNext();
}

QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// The game another marker or mark in folder names; 0 when none does.
int otherGameIn(const QString &folder, int gameId)
{
    const InstallMarkerContent marker = readInstallMarkerContent(folder);
    if (marker.gameId > 0 && marker.gameId != gameId)
        return marker.gameId;
    const PendingMark mark = readInstallPending(folder);
    if (mark.gameId > 0 && mark.gameId != gameId)
        return mark.gameId;
    return 0;
}

// Adds files to the list of the game's files of the open folder.
bool joinInstalledFiles(int folderFd, const QStringList &files, FileWriteError *error)
{
    if (files.isEmpty())
        return true;
    QStringList all = readInstalledFilesIn(folderFd);
    QSet<QString> known(all.cbegin(), all.cend());
    const qsizetype before = all.size();
    for (const QString &file : files) {
        if (!known.contains(file)) {
            known.insert(file);
            all.append(file);
        }
    }
    return all.size() == before || writeInstalledFilesIn(folderFd, all, error);
}

// Names the files about to be placed that the game's list of the open
// folder does not name yet, beside those an earlier change left unplaced
// (see placingFilesFileName).
bool notePlacingFiles(int folderFd, const QList<PlacingFile> &files, FileWriteError *error)
{
    if (files.isEmpty())
        return true;
    const QStringList listed = readInstalledFilesIn(folderFd);
    const QSet<QString> known(listed.cbegin(), listed.cend());
    QList<PlacingFile> all = readPlacingFilesIn(folderFd);
    QSet<QString> unplaced;
    QSet<QString> noted;
    for (const PlacingFile &file : std::as_const(all)) {
        unplaced.insert(file.path);
        noted.insert(file.digest + QLatin1Char(' ') + file.path);
    }
    const qsizetype before = all.size();
    for (const PlacingFile &file : files) {
        const QString line = file.digest.toLower() + QLatin1Char(' ') + file.path;
        // Listed as the game's before this change, and placed then.
        if ((known.contains(file.path) && !unplaced.contains(file.path)) || noted.contains(line))
            continue;
        noted.insert(line);
        all.append({file.path, file.digest.toLower()});
    }
    return all.size() == before || writePlacingFilesIn(folderFd, all, error);
}

// The game's list of the open folder as a whole change leaves it: its files
// joined, the player's files it kept taken off, and of the paths that an
// earlier change left still being placed, only those where the game's file
// stands kept on.
bool settleInstalledFiles(int folderFd, const QStringList &files, const QStringList &kept,
                          FileWriteError *error)
{
    const QStringList before = readInstalledFilesIn(folderFd);
    const QSet<QString> placedNow(files.cbegin(), files.cend());
    QStringList unsure;
    for (const PlacingFile &file : readPlacingFilesIn(folderFd)) {
        if (!placedNow.contains(file.path))
            unsure.append(file.path);
    }
    const QStringList stillGames = gamesFilesIn(folderFd, unsure);
    QSet<QString> off(kept.cbegin(), kept.cend());
    for (const QString &path : std::as_const(unsure)) {
        if (!stillGames.contains(path))
            off.insert(path);
    }
    QStringList all;
    QSet<QString> known;
    for (const QString &path : before) {
        if (!off.contains(path) || placedNow.contains(path)) {
            all.append(path);
            known.insert(path);
        }
    }
    for (const QString &file : files) {
        if (!known.contains(file)) {
            known.insert(file);
            all.append(file);
        }
    }
    return all == before || writeInstalledFilesIn(folderFd, all, error);
}

bool isStrictlyInside(const QString &path, const QString &folder)
{
    return path.startsWith(folder == QLatin1String("/") ? folder : folder + QLatin1Char('/')) &&
           path != folder;
}

} // namespace

// ---------------------------------------------------------------------------
// Where

QString GameFolder::locate(int gameId)
{
    const Config &config = Config::instance();
    const QString folder = config.gameInstallDir(gameId);
    const QString unfinished = config.unfinishedInstallDir(gameId);
    if (unfinished.isEmpty() || unfinished == folder)
        return folder;
    // Only a folder the game's own mark speaks for; one whose mark went
    // since holds nothing of this game.
    const PendingMark mark = readInstallPending(unfinished);
    const bool markSpeaks = mark.gameId == gameId && (mark.change == PendingChange::Install ||
                                                      mark.change == PendingChange::Uninstall);
    if (!markSpeaks)
        return folder;
    // The default folder, wherever the games folder puts it now, hides the
    // unfinished installation only with the game's marker in it: a folder
    // left with the player's files, or anyone's files, holds no game.
    if (!config.hasGameInstallDir(gameId))
        return readInstallMarker(folder, gameId) ? folder : unfinished;
    const QFileInfo info(folder);
    if (info.isSymLink() ||
        (info.isDir() && folderHasEntries(folder) && !isNotedLeftBehind(gameId, folder)))
        return folder;
    return unfinished;
}

GameFolder GameFolder::of(int gameId)
{
    return at(gameId, locate(gameId));
}

GameFolder GameFolder::at(int gameId, const QString &path)
{
    GameFolder folder(gameId, path);
    const Config &config = Config::instance();
    const QString normal = normalFolderPath(path);
    const auto names = [&normal](const QString &noted) {
        return !noted.isEmpty() && normalFolderPath(noted) == normal;
    };
    const QStringList left = config.uninstalledDirs(gameId);
    folder.m_leftBehind = std::any_of(left.cbegin(), left.cend(), names);
    folder.m_notedUnfinished = names(config.unfinishedInstallDir(gameId));
    return folder;
}

void GameFolder::noteLeftBehind(int gameId, const QString &path)
{
    // Beside the folders noted before that still hold the player's files:
    // the note of one lasts while they are there.
    Config &config = Config::instance();
    QStringList noted;
    const QString normal = normalFolderPath(path);
    for (const QString &before : config.uninstalledDirs(gameId)) {
        const QFileInfo info(before);
        if (normalFolderPath(before) != normal && info.isDir() && !info.isSymLink() &&
            folderHasEntries(before))
            noted.append(before);
    }
    noted.append(path);
    config.setUninstalledDirs(gameId, noted);
}

bool GameFolder::isNotedLeftBehind(int gameId, const QString &path)
{
    const QString normal = normalFolderPath(path);
    const QStringList left = Config::instance().uninstalledDirs(gameId);
    return std::any_of(left.cbegin(), left.cend(), [&normal](const QString &noted) {
        return normalFolderPath(noted) == normal;
    });
}

GameFolder::GameFolder(int gameId, const QString &path)
    : m_gameId(gameId)
    , m_path(path)
{
    refresh();
}

GameFolder::GameFolder(int gameId, const QString &path, std::shared_ptr<const OpenFolder> held)
    : m_gameId(gameId)
    , m_path(path)
    , m_held(std::move(held))
{
    refresh();
}

void GameFolder::refresh()
{
    m_exists = m_link = m_folder = m_entries = m_emptyMarkFile = false;
    m_marker = {};
    m_mark = {};
    if (m_path.trimmed().isEmpty())
        return;
    if (m_held) {
        // A held folder that was deleted holds nothing any more.
        if (m_held->isOpen() && !m_held->isDeleted())
            readThrough(m_held->fd());
        return;
    }
    const QFileInfo info(m_path);
    m_link = info.isSymLink();
    m_exists = info.exists() || m_link;
    m_folder = info.isDir();
    m_entries = m_folder && folderHasEntries(m_path);
    if (!m_folder)
        return;
    m_marker = readInstallMarkerContent(m_path);
    m_mark = readInstallPending(m_path);
    if (m_mark.change == PendingChange::Unknown) {
        const QFileInfo pending(m_path + QLatin1Char('/') + installPendingFileName());
        m_emptyMarkFile = pending.isFile() && !pending.isSymLink() && pending.size() == 0;
    }
}

GameFolder GameFolder::readIn(int gameId, const QString &path, int folderFd)
{
    GameFolder folder(gameId, QString());
    folder.m_path = path;
    folder.readThrough(folderFd);
    return folder;
}

void GameFolder::readThrough(int folderFd)
{
    m_exists = m_folder = true;
    m_link = false;
    m_entries = !folderEntryNames(folderFd).isEmpty();
    m_marker = readInstallMarkerContentIn(folderFd);
    m_mark = readInstallPendingIn(folderFd);
    struct stat pending {};
    m_emptyMarkFile = m_mark.change == PendingChange::Unknown &&
                      ::fstatat(folderFd, QFile::encodeName(installPendingFileName()).constData(),
                                &pending, AT_SYMLINK_NOFOLLOW) == 0 &&
                      S_ISREG(pending.st_mode) && pending.st_size == 0;
}

bool GameFolder::isStillAtPath() const
{
    return !m_held || m_held->isAt(m_path);
}

// ---------------------------------------------------------------------------
// What stands, whose it is

int GameFolder::otherGameId() const
{
    if (m_marker.gameId > 0 && m_marker.gameId != m_gameId)
        return m_marker.gameId;
    if (m_mark.gameId > 0 && m_mark.gameId != m_gameId)
        return m_mark.gameId;
    return 0;
}

bool GameFolder::isOwn() const
{
    // A name alone proves nothing: anyone can call a folder "game_7", and
    // the user may have pointed the game at one that holds other files.
    if (hasMarker() || markIsOwn())
        return true;
    // An older launcher's first installation left its mark empty: it counts
    // only in the game's own folder, a real file and not a link.
    return m_emptyMarkFile && QFileInfo(normalFolderPath(m_path))
                                      .fileName()
                                      .compare(gameFolderName(m_gameId), Qt::CaseInsensitive) == 0;
}

bool GameFolder::isSharedWithUser() const
{
    return (hasMarker() && m_marker.filesOnly) || (markIsOwn() && m_mark.filesOnly);
}

// ---------------------------------------------------------------------------
// What the player is shown

GameFolder::State GameFolder::state() const
{
    const bool marked = hasMarker();
    const PendingChange change = m_mark.change;
    if (change == PendingChange::Uninstall && markIsOwn())
        return State::UninstallUnfinished;
    if (!marked &&
        (change == PendingChange::Unknown || (change == PendingChange::Install && markIsOwn())))
        return State::InstallUnfinished;
    // A folder the launcher is still filling (or was, when it stopped) holds
    // no installation until its marker is written, unless the game's files
    // go in among others that were there before.
    const bool sharedUpdate = change == PendingChange::Update && markIsOwn() && m_mark.filesOnly;
    // What an uninstall left is no installation (also while the game goes
    // back in among what it left), nor is a folder where a first
    // installation of the game went in without finishing, whoever filled it
    // since.
    const bool installed =
        marked || (m_entries && !m_leftBehind &&
                   ((change == PendingChange::None && !m_notedUnfinished) || sharedUpdate));
    if (!installed)
        return State::NotInstalled;
    if (change == PendingChange::Update && markIsOwn() &&
        (marked ? m_mark.version != m_marker.version : sharedUpdate) && !isCheckUnfinished())
        return State::UpdateUnfinished;
    return State::Installed;
}

int GameFolder::keptCount() const
{
    if (!hasMarker())
        return 0;
    const int named = int(m_marker.keptFiles.size());
    if (m_marker.keptCount <= named || !m_folder)
        return m_marker.keptCount;
    const QStringList listed = readInstalledFiles(m_path);
    const QSet<QString> games(listed.cbegin(), listed.cend());
    const QDir root(m_path);
    int found = 0;
    QDirIterator it(m_path, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (found < m_marker.keptCount && it.hasNext()) {
        const QString relative = root.relativeFilePath(it.next());
        if (!games.contains(relative) && !relative.startsWith(QLatin1String(".quarns-game.")))
            ++found;
    }
    return std::max(named, found);
}

bool GameFolder::isCheckUnfinished() const
{
    if (!markIsOwn() || m_mark.change != PendingChange::Update || !m_mark.check)
        return false;
    // A check that found a newer version put files of that version in:
    // an update that did not finish.
    return hasMarker() ? m_mark.version == m_marker.version : m_mark.filesOnly;
}

QString GameFolder::stateName(State state)
{
    switch (state) {
    case State::Installed:
        return QStringLiteral("installed");
    case State::UpdateUnfinished:
        return QStringLiteral("updateUnfinished");
    case State::InstallUnfinished:
        return QStringLiteral("installUnfinished");
    case State::UninstallUnfinished:
        return QStringLiteral("uninstallUnfinished");
    case State::NotInstalled:
        break;
    }
    return {};
}

bool GameFolder::isInstalled() const
{
    const State now = state();
    return now == State::Installed || now == State::UpdateUnfinished;
}

QString GameFolder::updatingTo() const
{
    return state() == State::UpdateUnfinished ? m_mark.version : QString();
}

bool GameFolder::uninstallWasInstalled() const
{
    return state() == State::UninstallUnfinished && m_mark.wasInstalled;
}

// ---------------------------------------------------------------------------
// Installing

GameFolder::Entry GameFolder::entry() const
{
    return judgeEntry(nullptr);
}

QString GameFolder::entryRefusal() const
{
    QString refusal;
    judgeEntry(&refusal);
    return refusal;
}

GameFolder::Entry GameFolder::judgeEntry(QString *refusal) const
{
    const auto refuse = [refusal](const QString &text) {
        if (refusal)
            *refusal = text;
        return Entry::Refused;
    };
    const QString folder = native(m_path);
    if (m_path.trimmed().isEmpty())
        return refuse(QCoreApplication::translate("GameFolder", "No folder is set for this game."));
    // A folder being emptied, or half emptied, takes no files until the
    // uninstall is finished.
    if (isLeftoversRemovalUnfinished())
        return refuse(QCoreApplication::translate("GameUpdater",
                                                  "Removing the files of this game's unfinished "
                                                  "installation did not finish. Remove them "
                                                  "before the game is installed again."));
    if (state() == State::UninstallUnfinished)
        return refuse(QCoreApplication::translate("GameUpdater",
                                                  "The uninstall of this game did not finish. "
                                                  "Finish it before the game is installed again."));
    if (m_exists && !m_folder)
        return refuse(
            QCoreApplication::translate("GameFolder", "%1 is not a folder. Choose another folder.")
                .arg(folder));
    // Never among the player's own folders or the system's, also not behind
    // a link: the game's files would lie among theirs, and no uninstall
    // could take them out again.
    if (isNeverFilled(m_path)) {
        const QString target = m_link ? QFileInfo(m_path).canonicalFilePath() : QString();
        if (!target.isEmpty() && normalFolderPath(target) != normalFolderPath(m_path))
            return refuse(QCoreApplication::translate("GameFolder",
                                                      "%1 leads to %2, a folder of your own or "
                                                      "of the system, and the launcher puts no "
                                                      "game's files there. Nothing was changed. "
                                                      "Choose another folder for the game.")
                              .arg(folder, native(target)));
        return refuse(QCoreApplication::translate("GameFolder",
                                                  "%1 is a folder of your own or of the system, "
                                                  "and the launcher puts no game's files there. "
                                                  "Nothing was changed. Choose another folder "
                                                  "for the game.")
                          .arg(folder));
    }
    if (otherGameId() != 0)
        return refuse(QCoreApplication::translate("GameFolder",
                                                  "%1 is the folder of another game. Choose "
                                                  "another folder.")
                          .arg(folder));

    // Another game's folder above it: uninstalling that game would take
    // this one with it.
    const QString normal = normalFolderPath(m_path);
    for (QString above = QFileInfo(normal).path();;) {
        if (otherGameIn(above, m_gameId) != 0)
            return refuse(QCoreApplication::translate("GameFolder",
                                                      "%1 lies inside the folder of another game "
                                                      "(%2). Choose a folder outside it.")
                              .arg(folder, native(above)));
        const QString next = QFileInfo(above).path();
        if (next == above)
            break;
        above = next;
    }
    // Another game's folder, or the games folder with the games in it,
    // inside it.
    const Config &config = Config::instance();
    QStringList others{config.installPath()};
    for (const char *key : {"game_install_paths", "game_unfinished_install_paths"}) {
        const QVariantMap paths = config.value(QString::fromLatin1(key)).toMap();
        for (auto it = paths.cbegin(); it != paths.cend(); ++it) {
            if (it.key().toInt() != m_gameId)
                others.append(it.value().toString());
        }
    }
    for (const QString &other : std::as_const(others)) {
        if (other.trimmed().isEmpty())
            continue;
        const QString inside = normalFolderPath(other);
        if (inside == normal || isStrictlyInside(inside, normal))
            return refuse(QCoreApplication::translate("GameFolder",
                                                      "%1 holds the folder of another game (%2). "
                                                      "Choose another folder.")
                              .arg(folder, native(other)));
    }

    if (hasMarker())
        return Entry::Marked;
    if (state() == State::InstallUnfinished && isOwn())
        return Entry::Continue;
    if (markIsOwn() && m_mark.change == PendingChange::Update && m_mark.filesOnly)
        return Entry::Adopt;
    if (!m_entries)
        return Entry::Fresh;
    // The game's own folder, read as an installation without a marker: the
    // game's files go in among what is there, and only they go again.
    if (isLegacy() && normalFolderPath(locate(m_gameId)) == normal)
        return Entry::Adopt;
    // The game's folder that its uninstall left with the player's files in
    // it: the game goes back in among them the same way.
    if (m_leftBehind && m_mark.change == PendingChange::None)
        return Entry::Adopt;
    return refuse(QCoreApplication::translate("GameFolder",
                                              "%1 already holds files that are not this game's. "
                                              "Choose an empty folder or a new one, so that none "
                                              "of your files is replaced, or deleted with the "
                                              "game later.")
                      .arg(folder));
}

bool GameFolder::markChange(Entry entry, const QString &version, FileWriteError *error,
                            const QStringList &files, bool check, const QList<PlacingFile> &placing)
{
    const auto failWith = [error](int code) {
        *error = {code, qt_error_string(code)};
        return false;
    };
    if (entry == Entry::Refused)
        return failWith(EPERM);
    if (!m_held) {
        // A first installation makes its folder; every other change finds
        // it where it was judged, or stops.
        errno = 0;
        if ((entry == Entry::Fresh || entry == Entry::Continue) && !QDir().mkpath(m_path))
            return failWith(errno != 0 ? errno : EIO);
        int code = 0;
        OpenFolder folder = OpenFolder::open(m_path, &code);
        if (!folder.isOpen())
            return failWith(code);
        m_held = std::make_shared<const OpenFolder>(std::move(folder));
    }
    bool written = false;
    switch (entry) {
    case Entry::Fresh:
    case Entry::Continue:
        // Judged empty or the game's own unfinished installation: filled by
        // someone else since, it takes no files.
        refresh();
        if (m_entries && !(state() == State::InstallUnfinished && isOwn()))
            return failWith(EEXIST);
        written = writeInstallPendingIn(m_held->fd(), m_gameId, error);
        // The game's list right after its mark: what the player puts in
        // before the installation is whole is told from the game's files
        // when they are removed. Without it only that goes unnamed.
        if (written) {
            FileWriteError listError;
            if (!joinInstalledFiles(m_held->fd(), files, &listError))
                logWarning(QStringLiteral("Game %1: the list of its files in %2 could not be "
                                          "written: %3")
                               .arg(m_gameId)
                               .arg(m_path, listError.reason));
        }
        break;
    case Entry::Marked:
        // Among the player's files, the game's new ones are on its list
        // before they land: an uninstall after a stop takes them too.
        written = (!isSharedWithUser() || (notePlacingFiles(m_held->fd(), placing, error) &&
                                           joinInstalledFiles(m_held->fd(), files, error))) &&
                  writeUpdatePendingIn(m_held->fd(), m_gameId, version, check, error);
        break;
    case Entry::Adopt:
        written = notePlacingFiles(m_held->fd(), placing, error) &&
                  joinInstalledFiles(m_held->fd(), files, error) &&
                  writeAdoptPendingIn(m_held->fd(), m_gameId, version, check, error);
        break;
    case Entry::Refused:
        break;
    }
    refresh();
    return written;
}

GameFolder::MarkerWrite GameFolder::writeMarker(const QString &version, const QStringList &files,
                                                bool markRequired, FileWriteError *error,
                                                const QStringList &kept)
{
    if (!m_held) {
        OpenFolder folder = OpenFolder::open(m_path);
        if (!folder.isOpen())
            return MarkerWrite::Gone;
        m_held = std::make_shared<const OpenFolder>(std::move(folder));
    }
    // Deleted, moved or swapped since it was judged: the folder at the path
    // now is not the one whose files went in.
    if (!isStillAtPath())
        return MarkerWrite::Gone;
    refresh();
    const bool changeMark = (markIsOwn() && (m_mark.change == PendingChange::Install ||
                                             m_mark.change == PendingChange::Update)) ||
                            (m_mark.change == PendingChange::Unknown && isOwn());
    const bool legacy =
        !hasMarker() && m_mark.change == PendingChange::None && m_entries && otherGameId() == 0;
    if (!changeMark && (markRequired || !(hasMarker() || legacy)))
        return MarkerWrite::Gone;
    // The game among the user's files stays so, and so does the game's own
    // folder that someone else filled: only the game's files are known to
    // be the game's there.
    const bool filesOnly = isSharedWithUser() || legacy;
    // Elsewhere the list only tells the player's files from the game's
    // before an uninstall: one that cannot be written costs no install.
    FileWriteError listError;
    if (!settleInstalledFiles(m_held->fd(), files, kept, filesOnly ? error : &listError)) {
        if (filesOnly)
            return MarkerWrite::Failed;
        logWarning(QStringLiteral("Game %1: the list of its files in %2 could not be written: %3")
                       .arg(m_gameId)
                       .arg(m_path, listError.reason));
    }
    InstallMarkerContent marker;
    marker.gameId = m_gameId;
    marker.version = version;
    marker.filesOnly = filesOnly;
    marker.keptFiles = kept.mid(0, kMarkerKeptNames);
    marker.keptCount = int(kept.size());
    if (!writeInstallMarkerIn(m_held->fd(), marker, error))
        return MarkerWrite::Failed;
    // Whole: every listed file is the game's now.
    removePlacingFilesIn(m_held->fd());
    // Moved away as the marker went in: the folder at the path is not the
    // one marked (which holds all of the game's files, wherever it went).
    if (!isStillAtPath())
        return MarkerWrite::Gone;
    refresh();
    return MarkerWrite::Written;
}

void GameFolder::removeMark()
{
    if (m_held)
        removeInstallPendingIn(m_held->fd());
    else
        removeInstallPending(m_path);
    refresh();
}

// ---------------------------------------------------------------------------
// Uninstalling

QStringList GameFolder::filesNotTheGames(qsizetype *count, bool *listed) const
{
    *count = 0;
    bool present = false;
    const QStringList list = readInstalledFiles(m_path, &present);
    if (listed)
        *listed = present;
    if (!present || !m_folder || m_link)
        return {};
    QSet<QString> game(list.cbegin(), list.cend());
    // A listed file still being placed is the game's only where the game's
    // file stands: named here unread, as a question must not wait for
    // digests.
    const OpenFolder opened = OpenFolder::open(m_path);
    if (opened.isOpen()) {
        for (const PlacingFile &file : readPlacingFilesIn(opened.fd()))
            game.remove(file.path);
    }
    const QStringList mounts = mountPoints();
    const QSet<QString> mounted(mounts.cbegin(), mounts.cend());
    const QString root = normalFolderPath(m_path);
    const QSet<QString> own{installMarkerFileName(), installPendingFileName(),
                            installedFilesFileName(), placingFilesFileName()};
    constexpr int kNamed = 50;
    // Bounded: a folder of a million files of the player's says so well
    // enough by its first ones.
    qsizetype looked = 0;
    constexpr qsizetype kMostLooked = 200000;
    QStringList named;
    std::function<void(const QString &, const QString &)> walk = [&](const QString &folder,
                                                                     const QString &relative) {
        const QFileInfoList entries = QDir(folder).entryInfoList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        for (const QFileInfo &entry : entries) {
            if (++looked > kMostLooked)
                return;
            const QString name = relative.isEmpty()
                                     ? entry.fileName()
                                     : relative + QLatin1Char('/') + entry.fileName();
            if (relative.isEmpty() && own.contains(name))
                continue;
            // What the uninstall leaves alone is not asked about: a mount,
            // another game's folder (a link goes as a link).
            if (entry.isDir() && !entry.isSymLink()) {
                const QString path = entry.absoluteFilePath();
                if (mounted.contains(path) ||
                    QFileInfo::exists(path + QLatin1Char('/') + installMarkerFileName()) ||
                    QFileInfo::exists(path + QLatin1Char('/') + installPendingFileName()))
                    continue;
                walk(path, name);
                continue;
            }
            if (game.contains(name))
                continue;
            if (++*count <= kNamed)
                named.append(name);
        }
    };
    // The mount table names real paths.
    const QString real = QFileInfo(root).canonicalFilePath();
    walk(real.isEmpty() ? root : real, QString());
    return named;
}

bool GameFolder::isProtected() const
{
    return isProtectedFolder(m_path);
}

GameFolder::Removal GameFolder::removal() const
{
    if (!m_exists)
        return Removal::Nothing;
    // Of a link only the link goes, wherever it leads and whoever made it:
    // what it leads to is not touched, the game's or not, protected or not,
    // so it need not be the game's.
    if (m_link)
        return isProtectedPathItself(m_path) ? Removal::Refused : Removal::Link;
    if (isProtected() || !isOwn())
        return Removal::Refused;
    return isSharedWithUser() ? Removal::ListedFiles : Removal::WholeFolder;
}

QString GameFolder::removalRefusal() const
{
    if (!m_exists)
        return {};
    // Of a link only the link would go.
    if (m_link ? isProtectedPathItself(m_path) : isProtected())
        return QCoreApplication::translate("GamesService",
                                           "This folder is not deleted automatically: %1. Please "
                                           "remove the game files yourself.")
            .arg(native(m_path));
    if (!m_link && !isOwn())
        return notTheGamesRefusal(m_path);
    return {};
}

QString GameFolder::notTheGamesRefusal(const QString &path)
{
    return QCoreApplication::translate("GamesService",
                                       "The launcher cannot tell that %1 contains only this game, "
                                       "so it does not delete it. Please remove the game files "
                                       "yourself.")
        .arg(native(path));
}

bool GameFolder::markUninstall(int folderFd, bool wasInstalled, FileWriteError *error)
{
    readThrough(folderFd);
    if (state() == State::UninstallUnfinished)
        return true;
    // The mark makes a folder the game's: never one that is not so already.
    if (!isOwn()) {
        *error = {EPERM, qt_error_string(EPERM)};
        return false;
    }
    const bool filesOnly = isSharedWithUser();
    if (writeUninstallPendingIn(folderFd, m_gameId, wasInstalled, error, filesOnly)) {
        readThrough(folderFd);
        return true;
    }
    if (!error->isDiskFull() && !error->isSizeLimit())
        return false;
    if (hasMarker()) {
        const bool moved =
            ::renameat(folderFd, QFile::encodeName(installMarkerFileName()).constData(), folderFd,
                       QFile::encodeName(installPendingFileName()).constData()) == 0 &&
            syncFileSystemIn(folderFd, error);
        readThrough(folderFd);
        return moved;
    }
    // What a first installation left is marked already by its own mark.
    return m_mark.change == PendingChange::Install && markIsOwn();
}

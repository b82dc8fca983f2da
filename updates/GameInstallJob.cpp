#include "updates/GameInstallJob.h"

#include "core/Config.h"
#include "core/Log.h"
#include "core/SystemErrorText.h"
#include "platform/AtomicFile.h"
#include "platform/FolderRemoval.h"
#include "platform/OpenFolder.h"
#include "services/GameFilesRemoval.h"
#include "services/GameFolder.h"
#include "services/GamesService.h"
#include "services/InstallMarker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QLocale>
#include <QScopeGuard>
#include <QtConcurrent/QtConcurrentRun>
#include <QThreadPool>

#include <sys/stat.h>

namespace {

bool isEmptyOrMissingFolder(const QString &folder)
{
    const QFileInfo info(folder);
    if (!info.exists() && !info.isSymLink())
        return true;
    return info.isDir() && QDir(folder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                QDir::NoDotAndDotDot);
}

// A first installation's folder, made and marked on a worker thread: held
// from then on, or the reason it could not be.
struct MarkedFolder {
    FileWriteError error;
    std::shared_ptr<const OpenFolder> held;
};

} // namespace

GameInstallJob::GameInstallJob(const Options &options, QObject *parent)
    : Job(parent)
    , m_options(options)
{
    const QString folder = m_options.installDir;
    m_folderExisted = QFileInfo::exists(folder);
    const GameFolder game = GameFolder::at(gameId(), folder);
    m_entry = game.entry();
    m_sharedFolder = game.isSharedWithUser();
    m_fresh = !game.hasMarker() &&
              (isEmptyOrMissingFolder(folder) || game.mark().change != PendingChange::None);
    m_continuesEarlier =
        m_fresh && !isEmptyOrMissingFolder(folder) &&
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                               QDir::NoDotAndDotDot) != QStringList{installPendingFileName()};
    // Connected first, so the status is right for everyone else who follows
    // the change.
    connect(this, &GameInstallJob::stateChanged, this, &GameInstallJob::followPause);
    connect(this, &Job::ended, this, [this] { releaseLockWhenIdle(); });
}

GameInstallJob::~GameInstallJob() = default;

QString GameInstallJob::stageName() const
{
    switch (m_stage) {
    case Stage::Checking:
        return QStringLiteral("checking");
    case Stage::Offered:
        return QStringLiteral("offered");
    case Stage::Downloading:
        return QStringLiteral("downloading");
    case Stage::Stopped:
        return QStringLiteral("stopped");
    case Stage::Downloaded:
        return QStringLiteral("downloaded");
    case Stage::Installing:
        return QStringLiteral("installing");
    }
    return {};
}

bool GameInstallJob::isActive() const
{
    return m_stage != Stage::Stopped;
}

bool GameInstallJob::isPaused() const
{
    return m_pauseRequested || (m_chain && m_chain->isPaused());
}

bool GameInstallJob::isTransferring() const
{
    return m_chain && m_chain->isTransferring();
}

double GameInstallJob::progress() const
{
    return m_update.totalSize > 0 ? double(m_received) / double(m_update.totalSize) : 0.0;
}

void GameInstallJob::setStage(Stage stage)
{
    if (m_stage == stage)
        return;
    m_stage = stage;
    Q_EMIT stateChanged();
}

void GameInstallJob::reportProgress()
{
    setProgress(m_received, m_update.totalSize);
    Q_EMIT progressChanged();
}

void GameInstallJob::followPause()
{
    // A stopped chain lets go of its pause as it ends.
    if (m_stage == Stage::Stopped)
        return;
    if (isPaused())
        markPaused();
    else
        markResumed();
}

void GameInstallJob::beginRunIfEnded()
{
    if (isRunning())
        return;
    begin();
    setProgress(m_received, m_update.totalSize);
}

bool GameInstallJob::takeLockForRun()
{
    if (m_options.lock)
        return true;
    GameFolder::Holder busy;
    m_options.lock = GameFolder::takeLock(gameId(), m_options.activity, &busy);
    if (m_options.lock)
        return true;
    const QString text = GameFolder::busyText(busy);
    logInfo(QStringLiteral("Game %1: %2").arg(gameId()).arg(text));
    setStage(Stage::Stopped);
    fail(text);
    return false;
}

void GameInstallJob::releaseLockWhenIdle()
{
    if ((!m_options.lock && !m_folder) || isRunning() || m_writingMarker > 0)
        return;
    for (const GameFileChain *chain : findChildren<GameFileChain *>(Qt::FindDirectChildrenOnly)) {
        if (!chain->isIdle())
            return;
    }
    m_options.lock.reset();
    // Nothing more goes into the folder: it is not kept busy (a drive that
    // holds it can be let go), and the next run judges it again.
    m_folder.reset();
}

void GameInstallJob::start()
{
    m_started = true;
    begin();
    GameUpdateCheck::Options options;
    options.gameId = gameId();
    options.installDir = installDir();
    options.currentVersion = m_options.currentVersion;
    options.pool = m_options.pool;
    auto *check = new GameUpdateCheck(options, this);
    m_check = check;
    // What a check finds after a cancel or once the job is retired is
    // dropped.
    const auto checking = [this, check] {
        check->deleteLater();
        return !m_retired && m_stage == Stage::Checking;
    };
    connect(check, &GameUpdateCheck::failed, this, [this, checking](const QString &message) {
        if (checking())
            fail(message);
    });
    connect(check, &GameUpdateCheck::notNewer, this, [this, checking] {
        if (!checking())
            return;
        succeed();
        Q_EMIT upToDate();
    });
    connect(check, &GameUpdateCheck::whole, this,
            [this, checking](const QString &version, const QStringList &listed) {
                if (checking())
                    onFilesWhole(version, listed);
            });
    connect(check, &GameUpdateCheck::found, this,
            [this, checking](const PendingGameUpdate &update, int listed) {
                if (checking())
                    onUpdateFound(update, listed);
            });
    check->start();
}

void GameInstallJob::fail(const QString &message)
{
    m_errorText = message;
    Q_EMIT stateChanged();
    // The common end comes first: whoever follows only it hears of the end
    // before the updater lets the job go.
    failWith(message);
    Q_EMIT failed(message);
}

void GameInstallJob::onFilesWhole(const QString &version, const QStringList &listed)
{
    m_update.version = version;
    m_update.listed = listed;
    // The game is whole: it counts as installed only once its marker and,
    // for a job that runs itself, its folder are on disk, whether or not
    // this job filled the folder (a kill may have come between the marker
    // and the settings).
    writeMarkerThen(version, listed, [this](const GameInstallCommit &commit) {
        if (m_retired || m_stage != Stage::Checking)
            return;
        QString message;
        if (!commit.ok() || (runsItself() && !record(&message))) {
            fail(!commit.ok() ? commitFailureText(commit, gameId(), installDir()) : message);
            return;
        }
        heldFolder().removeMark();
        succeed();
        Q_EMIT upToDate();
    });
}

void GameInstallJob::onUpdateFound(const PendingGameUpdate &update, int listed)
{
    m_update = update;
    m_received = 0;
    // Answers were about the update found before.
    m_kept.clear();
    m_letGo.clear();
    setStage(Stage::Offered);
    reportProgress();
    Q_EMIT offered(update.version, update.totalSize);
    logInfo(QStringLiteral("Game %1 update available: %2 (%3 of %4 files changed)")
                .arg(gameId())
                .arg(update.version)
                .arg(update.files.size())
                .arg(listed));
    if (runsItself() && !m_retired && m_stage == Stage::Offered) {
        downloadUpdate();
        return;
    }
    // Nothing is under way while the offer waits: the lock is taken again
    // when the download is asked for.
    m_options.lock.reset();
}

void GameInstallJob::downloadUpdate()
{
    if (m_stage == Stage::Checking) {
        logInfo(QStringLiteral("Game %1: still being checked - download ignored").arg(gameId()));
        return;
    }
    if (m_stage == Stage::Downloading || m_stage == Stage::Installing) {
        logInfo(QStringLiteral("Game %1: already being checked or downloaded - download ignored")
                    .arg(gameId()));
        return;
    }
    m_errorText.clear();
    m_received = 0;
    beginRunIfEnded();
    if (!takeLockForRun())
        return;
    if (!holdFolderForDownload())
        return;
    // Nothing of the player's goes unasked: the question names what would.
    findPlayersFiles();
    if (!m_playersFiles.isEmpty()) {
        m_asking = true;
        // The answer acts on the folder as it is then, judged again.
        m_folder.reset();
        Q_EMIT stateChanged();
        Q_EMIT askingAboutPlayersFiles();
        logInfo(QStringLiteral("Game %1: %2 files in %3 that are not known to be the game's "
                               "would be replaced - asking")
                    .arg(gameId())
                    .arg(m_playersFiles.size())
                    .arg(installDir()));
        return;
    }
    // A folder of the game that cannot be written is said before the wait,
    // not after the first file arrived.
    QStringList paths;
    paths.reserve(m_update.files.size());
    for (const GameManifestFile &file : std::as_const(m_update.files))
        paths.append(file.path);
    const PlacementError unwritable = unwritableFolderOf(installDir(), paths);
    if (unwritable.isSet()) {
        logWarning(QStringLiteral("Game %1: %2 cannot be written: %3")
                       .arg(gameId())
                       .arg(unwritable.path, qt_error_string(unwritable.code)));
        setStage(Stage::Stopped);
        fail(unwritableFolderText(unwritable));
        return;
    }
    // A game that cannot fit is refused before anything is fetched or
    // marked: it would fill the disk and stop halfway.
    QString noRoom;
    m_diskClaim = claimDisk(&noRoom);
    if (!m_diskClaim) {
        setStage(Stage::Stopped);
        fail(noRoom);
        return;
    }
    // Files of an installed game are about to be replaced: until the marker
    // names the new version, a stop leaves a mix of two versions. Marked
    // here and now, so a stop right after the start finds the mark and the
    // page says at once that the update is unfinished.
    FileWriteError pendingError;
    GameFolder folder = heldFolder();
    // A mark of an earlier update that stopped halfway speaks of files in
    // place: only a mark this job made may go again.
    const bool markedBefore = folder.state() == GameFolder::State::UpdateUnfinished;
    if (m_entry == GameFolder::Entry::Adopt) {
        // The game's files go in among what was there before: its list and
        // the mark that says so come first, or nothing goes in.
        if (!folder.markChange(GameFolder::Entry::Adopt, m_update.version, &pendingError,
                               m_update.listed, isVerifying())) {
            logWarning(QStringLiteral("Game %1: could not mark %2 as being updated: %3")
                           .arg(gameId())
                           .arg(installDir(), pendingError.reason));
            setStage(Stage::Stopped);
            fail(markFailureText(pendingError, installDir()));
            return;
        }
        m_markWritten = true;
        m_updateMarkOwn = !markedBefore;
    } else if (!m_fresh && folder.hasMarker() &&
               !folder.markChange(GameFolder::Entry::Marked, m_update.version, &pendingError,
                                  m_update.listed, isVerifying())) {
        logWarning(QStringLiteral("Game %1: could not mark %2 as being updated: %3")
                       .arg(gameId())
                       .arg(installDir(), pendingError.reason));
        // Among the player's files, a new game file off the list would be
        // taken for theirs.
        if (m_sharedFolder) {
            setStage(Stage::Stopped);
            fail(markFailureText(pendingError, installDir()));
            return;
        }
    } else if (!m_fresh && folder.markIsOwn() && folder.mark().change == PendingChange::Update) {
        m_markWritten = true;
        m_updateMarkOwn = !markedBefore;
    }
    GameFileChain::Settings settings;
    settings.gameId = gameId();
    settings.installDir = installDir();
    settings.baseUrl = m_update.baseUrl;
    settings.pool = m_options.pool;
    settings.idleTimeoutMs = m_options.idleTimeoutMs;
    settings.minimumPace = m_options.minimumPace;
    settings.sizeCeiling = m_options.sizeCeiling;
    settings.diskClaim = m_diskClaim;
    settings.claimCoversDownloads = m_claimCoversDownloads;
    settings.replacedSizes = m_replacedSizes;
    // Downloads on a disk of their own are copied into place, each copy
    // synced as it is written.
    settings.syncStretch = m_claimCoversDownloads ? m_options.syncStretch : 0;
    settings.syncAhead = m_options.syncAhead;
    settings.folder = m_folder;
    settings.guardPlayersFiles = guardsPlayersFiles();
    settings.replaceable = m_replaceable;
    // A pause asked for during the check: the chain starts held.
    m_chain = new GameFileChain(settings, m_update.files, m_pauseRequested, this);
    m_lastChain = m_chain->number();
    m_pauseRequested = false;
    connectChain(m_chain);
    setStage(Stage::Downloading);
    reportProgress();
    if (m_fresh)
        markThenStart(m_chain);
    else
        m_chain->start();
}

bool GameInstallJob::holdFolderForDownload()
{
    // Judged again: while an offer or a question waited, the folder may
    // have gone (another launcher of the user uninstalled the game), or
    // been filled by someone else.
    const GameFolder now = GameFolder::at(gameId(), installDir());
    const GameFolder::Entry entry = now.entry();
    const bool sameEntry =
        entry == m_entry ||
        (m_fresh && (entry == GameFolder::Entry::Fresh || entry == GameFolder::Entry::Continue));
    QString refusal;
    if (entry == GameFolder::Entry::Refused)
        refusal = now.entryRefusal();
    else if (!sameEntry)
        refusal = tr("%1 changed after the game's files were compared with it, so nothing was "
                     "downloaded. Try again.")
                      .arg(QDir::toNativeSeparators(installDir()));
    if (refusal.isEmpty() && !m_fresh) {
        // Held from now on: the files go into the folder judged, or nowhere.
        int code = 0;
        OpenFolder opened = OpenFolder::open(installDir(), &code);
        if (opened.isOpen())
            m_folder = std::make_shared<const OpenFolder>(std::move(opened));
        else
            refusal = placementFailureText(Placement::FolderGone, QString(), installDir(), {});
    }
    if (refusal.isEmpty())
        return true;
    logInfo(QStringLiteral("Game %1: %2 - download refused: %3")
                .arg(gameId())
                .arg(installDir(), refusal));
    setStage(Stage::Stopped);
    fail(refusal);
    return false;
}

bool GameInstallJob::guardsPlayersFiles() const
{
    return m_entry == GameFolder::Entry::Adopt ||
           (m_entry == GameFolder::Entry::Marked && m_sharedFolder);
}

void GameInstallJob::findPlayersFiles()
{
    m_playersFiles.clear();
    m_replaceable.clear();
    if (!guardsPlayersFiles() || !m_folder)
        return;
    // The game's files by its list; without one, none is known to be.
    const QStringList listed = readInstalledFilesIn(m_folder->fd());
    m_replaceable = QSet<QString>(listed.cbegin(), listed.cend());
    m_replaceable += m_letGo;
    for (const QString &path : std::as_const(m_update.present)) {
        if (!m_replaceable.contains(path))
            m_playersFiles.append(path);
    }
}

QString GameInstallJob::playersFilesText() const
{
    if (m_playersFiles.isEmpty())
        return {};
    return tr("%n file(s) in %1 that may be yours would be replaced with the game's: %2. The "
              "launcher cannot tell that they are the game's. Replace them, or keep yours as they "
              "are? Files you keep stay yours, also when the game is uninstalled, and the game "
              "may not start or run properly with them.",
              nullptr, int(m_playersFiles.size()))
        .arg(QDir::toNativeSeparators(installDir()), someNames(m_playersFiles));
}

void GameInstallJob::replacePlayersFiles()
{
    if (!m_asking)
        return;
    m_asking = false;
    const QSet<QString> named(m_playersFiles.cbegin(), m_playersFiles.cend());
    m_letGo += named;
    logInfo(QStringLiteral("Game %1: the player lets %2 files go").arg(gameId()).arg(named.size()));
    Q_EMIT stateChanged();
    downloadUpdate();
}

void GameInstallJob::keepPlayersFiles()
{
    if (!m_asking)
        return;
    m_asking = false;
    const QSet<QString> kept(m_playersFiles.cbegin(), m_playersFiles.cend());
    // They stay as they are, and are not the game's: no list names them.
    QList<GameManifestFile> files;
    qint64 total = 0;
    for (const GameManifestFile &file : std::as_const(m_update.files)) {
        if (kept.contains(file.path))
            continue;
        files.append(file);
        total += file.size;
    }
    m_update.files = files;
    m_update.totalSize = total;
    const auto isKept = [&kept](const QString &path) { return kept.contains(path); };
    m_update.listed.removeIf(isKept);
    m_update.present.removeIf(isKept);
    for (const QString &path : std::as_const(m_playersFiles)) {
        if (!m_kept.contains(path))
            m_kept.append(path);
    }
    logInfo(QStringLiteral("Game %1: the player keeps %2 files").arg(gameId()).arg(kept.size()));
    reportProgress();
    Q_EMIT stateChanged();
    downloadUpdate();
}

GameFolder GameInstallJob::heldFolder() const
{
    return m_folder ? GameFolder(gameId(), installDir(), m_folder)
                    : GameFolder(gameId(), installDir());
}

std::shared_ptr<DiskClaim> GameInstallJob::claimDisk(QString *noRoom)
{
    // What the disk holds more at the peak, not every changed file's size:
    // a file that replaces one of the game's gives that one's room back
    // once it is in place, and until then only the files in flight stand
    // beside those they replace.
    QList<DiskClaim::Replacement> files;
    files.reserve(m_update.files.size());
    m_replacedSizes.clear();
    for (const GameManifestFile &file : std::as_const(m_update.files)) {
        // A file without a size claims its disk as it arrives, on its own.
        if (!file.sizeGiven)
            continue;
        const qint64 replaced = sizeOfFileIn(installDir(), file.path);
        files.append({file.size, replaced});
        if (replaced > 0)
            m_replacedSizes.insert(file.path, replaced);
    }
    const qint64 growth = DiskClaim::growthAtPeak(files, GameFileChain::maxFilesInCheck());
    DiskClaim::Room room;
    std::shared_ptr<DiskClaim> claim = DiskClaim::make(installDir(), growth, &room);
    const QString downloads = DownloadManager::defaultDownloadFolder();
    m_claimCoversDownloads = claim && DiskClaim::sameDisk(downloads, installDir());
    if (claim && !m_claimCoversDownloads) {
        // The files arrive in the download folder first, one after another:
        // on a disk of its own, that one must hold the largest of them.
        qint64 largest = 0;
        for (const GameManifestFile &file : std::as_const(m_update.files))
            largest = std::max(largest, file.size);
        const DiskClaim::Room arriving = DiskClaim::roomAt(downloads);
        if (largest <= arriving.spare())
            return claim;
        logWarning(QStringLiteral("Game %1: a file of %2 bytes does not fit in %3: %4 bytes "
                                  "free, %5 of them claimed by other downloads")
                       .arg(gameId())
                       .arg(largest)
                       .arg(arriving.folder)
                       .arg(arriving.free)
                       .arg(arriving.claimed));
        *noRoom = noRoomText(arriving, largest, true);
        return nullptr;
    }
    if (claim)
        return claim;
    logWarning(QStringLiteral("Game %1: %2 bytes more on the disk (%3 to fetch) do not fit in "
                              "%4: %5 bytes free, %6 of them claimed by other downloads")
                   .arg(gameId())
                   .arg(growth)
                   .arg(m_update.totalSize)
                   .arg(room.folder)
                   .arg(room.free)
                   .arg(room.claimed));
    *noRoom = noRoomText(room, growth, false);
    return nullptr;
}

qint64 GameInstallJob::sizeOfFileIn(const QString &folder, const QString &relativePath)
{
    // A link in the file's place is replaced, not written through: what it
    // leads to keeps its room.
    const QString path = resolveStartFile(folder, relativePath);
    struct stat info {};
    if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &info) != 0 ||
        !S_ISREG(info.st_mode))
        return 0;
    return qint64(info.st_size);
}

QString GameInstallJob::noRoomText(const DiskClaim::Room &room, qint64 needed,
                                   bool downloadFolder) const
{
    const QLocale locale;
    const auto size = [&locale](qint64 bytes) {
        return locale.formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
    };
    // The shortfall itself: two figures that round alike ("it needs 67.3 MB
    // but only 67.3 MB is free") would say nothing.
    const qint64 shortBy = std::max<qint64>(1, needed + DiskClaim::kReserve - room.freeForThis());
    QString text;
    if (downloadFolder)
        text = tr("There is not enough disk space in %1, where game files are downloaded first, "
                  "for the largest file of this game: it takes %2 and %3 is kept free for the "
                  "rest of the system, %4 more than is free there. Free some space and try "
                  "again.");
    else if (m_fresh)
        text = tr("There is not enough disk space in %1 to install this game: its files take %2 "
                  "and %3 is kept free for the rest of the system, %4 more than is free there. "
                  "Free some space or choose another folder, then try again.");
    else if (isVerifying())
        text = tr("There is not enough disk space in %1 to replace the damaged and missing files: "
                  "while they are replaced the game takes up to %2 more, and %3 is kept free for "
                  "the rest of the system, %4 more than is free there. Free some space and try "
                  "again.");
    else
        text = tr("There is not enough disk space in %1 for this update: while its files are "
                  "replaced the game takes up to %2 more, and %3 is kept free for the rest of the "
                  "system, %4 more than is free there. Free some space and try again.");
    const QString folder = downloadFolder ? DownloadManager::defaultDownloadFolder() : installDir();
    text = text.arg(QDir::toNativeSeparators(folder), size(needed), size(DiskClaim::kReserve),
                    size(shortBy));
    if (room.claimed > 0)
        text +=
            QLatin1Char(' ') +
            tr("%1 more is set aside there for the downloads running now.").arg(size(room.claimed));
    return text;
}

void GameInstallJob::markThenStart(GameFileChain *chain)
{
    // A fresh folder is made and marked as being installed before any file
    // lands in it, and held from then on: without its mark nothing is
    // placed, and a folder taken away afterwards is not made again. The
    // mark is synced to the disk, which behind other downloads' writes
    // takes long: on a worker thread, not on the job's pool, whose threads
    // may all be busy with digests.
    auto *watcher = new QFutureWatcher<MarkedFolder>(this);
    ++m_writingMarker;
    const QPointer<GameFileChain> forChain(chain);
    connect(watcher, &QFutureWatcher<MarkedFolder>::finished, this, [this, watcher, forChain] {
        watcher->deleteLater();
        --m_writingMarker;
        const MarkedFolder marked = watcher->result();
        const FileWriteError &error = marked.error;
        if (error.isSet()) {
            logWarning(QStringLiteral("Game %1: could not mark %2 as being installed: %3")
                           .arg(gameId())
                           .arg(installDir(), error.reason));
        } else {
            m_markWritten = true;
            m_folder = marked.held;
        }
        // The first requests go out while the unfinished install is noted (a
        // save of the settings): no file lands before this returns.
        const bool starts =
            !error.isSet() && !m_abandoned && !m_retired && forChain && forChain == m_chain;
        if (starts) {
            forChain->setFolder(m_folder);
            forChain->start();
        }
        if (!error.isSet())
            noteUnfinishedFolder();
        if (starts) {
            // Started above (and may have ended already).
        } else if (m_abandoned) {
            discardPlacedFiles();
            deleteWhenIdle();
        } else if (m_retired) {
            deleteWhenIdle();
        } else if (forChain && forChain == m_chain) {
            onMarkFailed(error);
        } else if (m_stage == Stage::Stopped) {
            // Cancelled while the mark was written: it goes like the rest.
            discardPlacedFiles();
        }
        releaseLockWhenIdle();
    });
    watcher->setFuture(
        QtConcurrent::run(QThreadPool::globalInstance(), [folder = installDir(), id = gameId()] {
            MarkedFolder marked;
            GameFolder game(id, folder);
            if (!game.markChange(GameFolder::Entry::Fresh, QString(), &marked.error) &&
                !marked.error.isSet())
                marked.error = {EIO, qt_error_string(EIO)};
            marked.held = game.holding();
            return marked;
        }));
}

void GameInstallJob::onMarkFailed(const FileWriteError &error)
{
    // Nothing was placed: the folders the installation made go again.
    stopChain();
    discardPlacedFiles();
    fail(markFailureText(error, installDir()));
}

void GameInstallJob::noteUnfinishedFolder()
{
    // Noted wherever it is until it is whole or removed: a folder the user
    // chose is stored only once the installation is whole, and the game's
    // default folder moves with the games folder, which the user may change
    // meanwhile. A folder stored for the game is found without a note.
    Config &config = Config::instance();
    if (!config.hasGameInstallDir(gameId()) || config.gameInstallDir(gameId()) != installDir())
        config.setUnfinishedInstallDir(gameId(), installDir());
}

void GameInstallJob::connectChain(GameFileChain *chain)
{
    // A chain that stopped reports only the files that land late and its
    // end.
    connect(chain, &GameFileChain::stateChanged, this, [this, chain] {
        if (chain == m_chain)
            Q_EMIT stateChanged();
    });
    connect(chain, &GameFileChain::progressChanged, this, [this, chain] {
        if (chain != m_chain)
            return;
        m_received = chain->bytesReceived();
        reportProgress();
    });
    connect(chain, &GameFileChain::fileLanded, this,
            [this, chain](const QString &target) { onFileLanded(chain, target); });
    connect(chain, &GameFileChain::transferFailed, this, [this, chain](const QString &text) {
        if (chain == m_chain)
            failChain(text);
    });
    connect(chain, &GameFileChain::placementFailed, this,
            [this, chain](Placement result, const GameManifestFile &entry,
                          const QString &downloaded, const GameFilePlace &place,
                          const PlacementError &error) {
                if (chain == m_chain)
                    onPlacementFailed(result, entry, downloaded, place, error);
            });
    connect(chain, &GameFileChain::finished, this, [this, chain] {
        if (chain != m_chain)
            return;
        m_chain = nullptr;
        m_diskClaim.reset();
        chain->deleteLater();
        // The files' transfers log nothing each (there may be thousands).
        logInfo(QStringLiteral("Game %1: %2 files (%3 bytes) downloaded to %4")
                    .arg(gameId())
                    .arg(m_update.files.size())
                    .arg(m_update.totalSize)
                    .arg(installDir()));
        setStage(Stage::Downloaded);
        Q_EMIT filesPlaced();
        if (runsItself() && !m_retired && m_stage == Stage::Downloaded)
            install();
    });
    connect(chain, &GameFileChain::idle, this, [this, chain] {
        if (chain == m_chain)
            return;
        chain->deleteLater();
        dropUntouchedUpdateMark();
        deleteWhenIdle();
        releaseLockWhenIdle();
    });
}

void GameInstallJob::onFileLanded(GameFileChain *chain, const QString &target)
{
    m_placed.append(target);
    const bool newest = chain->number() == m_lastChain;
    if (!m_retired && newest && m_stage == Stage::Downloading)
        return;
    // Landed after its chain stopped: a cancelled fresh installation keeps
    // nothing of it (a running chain cleans up when it ends). After a
    // failure, what is in place stays for another try.
    const bool cancelled = newest && m_stage == Stage::Stopped && status() == Status::Cancelled;
    if (m_fresh && (m_retired || cancelled)) {
        discardPlacedFiles();
        // Whoever shows the folder reads it again.
        if (!m_retired)
            Q_EMIT stateChanged();
    }
}

void GameInstallJob::onPlacementFailed(Placement result, const GameManifestFile &entry,
                                       const QString &downloaded, const GameFilePlace &place,
                                       const PlacementError &error)
{
    if (result == Placement::DigestMismatch)
        logError(QStringLiteral("Hash mismatch for %1 (game %2) - deleting %3")
                     .arg(entry.path)
                     .arg(gameId())
                     .arg(downloaded));
    else if (result == Placement::Blocked)
        logWarning(QStringLiteral("Game %1: %2 is in the way of %3")
                       .arg(gameId())
                       .arg(place.obstacle, entry.path));
    const QString text = placementFailureText(result, entry.path, installDir(), place, error);
    if (!text.isEmpty())
        failChain(text);
}

void GameInstallJob::stopChain()
{
    dropChain();
    m_pauseRequested = false;
    setStage(Stage::Stopped);
    Q_EMIT stateChanged();
}

void GameInstallJob::dropChain()
{
    GameFileChain *chain = m_chain;
    if (!chain)
        return;
    m_chain = nullptr;
    // Files still being moved hold the claim through their chain.
    m_diskClaim.reset();
    chain->stop();
    // Files still being moved land late, or not at all; the chain goes once
    // they are done.
    if (chain->isIdle())
        chain->deleteLater();
}

void GameInstallJob::failChain(const QString &message)
{
    // What is in place stays for another try, which fetches only what is
    // missing; the pending mark keeps the folder from counting as installed.
    stopChain();
    dropUntouchedUpdateMark();
    fail(message);
}

void GameInstallJob::dropUntouchedUpdateMark()
{
    // An update that stopped before it replaced any file left the game as
    // it was. Its mark goes once no file of it can land any more; a job
    // replaced meanwhile leaves it to the one that replaced it.
    if (!m_updateMarkOwn || m_retired || m_stage != Stage::Stopped || !m_placed.isEmpty())
        return;
    for (const GameFileChain *chain : findChildren<GameFileChain *>(Qt::FindDirectChildrenOnly)) {
        if (!chain->isIdle())
            return;
    }
    m_updateMarkOwn = false;
    m_markWritten = false;
    heldFolder().removeMark();
    logInfo(QStringLiteral("Game %1: the update stopped before it replaced a file - %2 is as it "
                           "was")
                .arg(gameId())
                .arg(installDir()));
    Q_EMIT stateChanged();
}

void GameInstallJob::discardPlacedFiles()
{
    const QString root = QDir::cleanPath(installDir());
    // Through the folder the files went into, wherever it is now: never
    // from a folder that took its place. Before the first file (the mark
    // still being written as the job stops) only the job's own mark can be
    // there: the folder at the path is judged by what it holds.
    std::shared_ptr<const OpenFolder> folder = m_folder;
    if (!folder && m_placed.isEmpty()) {
        OpenFolder opened = OpenFolder::open(root);
        if (opened.isOpen())
            folder = std::make_shared<const OpenFolder>(std::move(opened));
    }
    if (folder) {
        // The folders made for them go too, as far as they are empty now.
        for (const QString &inside : std::as_const(m_placed))
            removePlacedFile(*folder, inside);
        // The pending mark stays while anything else is left in the folder
        // (files of an earlier run that stopped halfway); the list of the
        // game's files goes with it.
        QStringList left = folderEntryNames(folder->fd());
        left.removeAll(installedFilesFileName());
        GameFolder game(gameId(), root, folder);
        if (left == QStringList{installPendingFileName()} && game.markIsOwn() &&
            game.mark().change == PendingChange::Install) {
            removeFolderEntryIn(folder->fd(), installedFilesFileName());
            game.removeMark();
            m_markWritten = false;
            Config &config = Config::instance();
            if (config.unfinishedInstallDir(gameId()) == installDir())
                config.setUnfinishedInstallDir(gameId(), QString());
        }
    }
    m_placed.clear();
    if (!m_folderExisted && (!folder || folder->isAt(root)))
        QDir().rmdir(root);
}

void GameInstallJob::install()
{
    if ((m_stage == Stage::Checking && m_started) || m_stage == Stage::Downloading ||
        m_stage == Stage::Installing) {
        logInfo(QStringLiteral("Game %1: files still being checked or downloaded - install "
                               "ignored")
                    .arg(gameId()));
        return;
    }
    beginRunIfEnded();
    if (!takeLockForRun())
        return;
    setStage(Stage::Installing);
    writeMarkerThen(m_update.version, m_update.listed, [this](const GameInstallCommit &commit) {
        if (m_retired || m_stage != Stage::Installing)
            return;
        // Without its marker, or its folder in the settings, the game is not
        // installed: the pending mark stays and another try finishes it.
        QString message;
        if (!commit.ok() || (runsItself() && !record(&message))) {
            setStage(Stage::Stopped);
            fail(!commit.ok() ? commitFailureText(commit, gameId(), installDir()) : message);
            return;
        }
        heldFolder().removeMark();
        logInfo(QStringLiteral("Game %1 installed to %2").arg(gameId()).arg(installDir()));
        succeed();
        Q_EMIT installed();
    });
}

bool GameInstallJob::record(QString *failure)
{
    // Only a whole installation names its folder in the settings.
    // Stored also when it is the default, so a later change of the games
    // folder does not lose the game.
    Config &config = Config::instance();
    if (!config.hasGameInstallDir(gameId()) || config.gameInstallDir(gameId()) != installDir())
        config.setGameInstallDir(gameId(), installDir());
    else if (config.hasUnsavedChanges())
        config.save(); // the folder may be held only in memory after a failed save
    if (config.hasUnsavedChanges()) {
        const FileWriteError &error = config.lastSaveError();
        logWarning(QStringLiteral("Game %1: the folder %2 could not be stored in the settings: %3")
                       .arg(gameId())
                       .arg(installDir(), error.reason));
        // A fresh folder's marker goes again: a game whose folder the
        // launcher would forget at the next start is not installed. The
        // next try finds the files whole and writes both.
        if (m_fresh && m_folder)
            removeFolderEntryIn(m_folder->fd(), installMarkerFileName());
        *failure = error.isDiskFull()
                       ? tr("There is not enough disk space to save the launcher's settings, so "
                            "the game's folder could not be stored. Free some space and try "
                            "again.")
                       : tr("The game's folder could not be stored in the launcher's settings "
                            "(%1). Try again.")
                             .arg(systemErrorText(error.code));
        return false;
    }
    if (m_options.games)
        m_options.games->setInstallStatus(gameId(), m_update.version, installDir());
    return true;
}

void GameInstallJob::writeMarkerThen(const QString &version, const QStringList &listed,
                                     std::function<void(const GameInstallCommit &)> done)
{
    // Abandoned while its stage changed: nothing more is written.
    if (m_abandoned)
        return;
    // The files are brought to the disk and the marker is committed with a
    // sync, which after gigabytes of fresh game files takes long: on a
    // worker thread.
    auto *watcher = new QFutureWatcher<GameInstallCommit>(this);
    ++m_writingMarker;
    connect(watcher, &QFutureWatcher<GameInstallCommit>::finished, this, [this, watcher, done] {
        watcher->deleteLater();
        --m_writingMarker;
        // Whatever came of it, the run may be over now.
        const QPointer<GameInstallJob> self(this);
        const auto release = qScopeGuard([self] {
            if (self)
                self->releaseLockWhenIdle();
        });
        if (watcher->isCanceled())
            return;
        const GameInstallCommit commit = watcher->result();
        // The folder marked, held for what follows (the mark's removal).
        if (!m_folder)
            m_folder = commit.held;
        if (m_abandoned) {
            // Landed after the sign-out: a fresh installation keeps nothing.
            if (m_fresh && m_folder) {
                removeFolderEntryIn(m_folder->fd(), installMarkerFileName());
                discardPlacedFiles();
            }
            deleteWhenIdle();
            return;
        }
        logInfo(QStringLiteral("Game %1: files in %2 written to the disk in %3 ms")
                    .arg(gameId())
                    .arg(installDir())
                    .arg(commit.syncMs));
        done(commit);
    });
    // The marker follows only while the job's own mark still stands: a
    // folder someone else emptied meanwhile is not declared installed.
    watcher->setFuture(
        QtConcurrent::run(m_options.pool, [folder = installDir(), id = gameId(), version, listed,
                                           sync = m_options.sync, markRequired = m_markWritten,
                                           held = m_folder, kept = m_kept] {
            return commitGameInstall(folder, id, version, sync, listed, markRequired, held, kept);
        }));
}

void GameInstallJob::pause()
{
    switch (m_stage) {
    case Stage::Checking:
    case Stage::Offered:
        m_pauseRequested = true;
        break;
    case Stage::Downloading:
        if (m_chain)
            m_chain->pause();
        break;
    default:
        return;
    }
    Q_EMIT stateChanged();
}

void GameInstallJob::resume()
{
    if (m_chain && m_stage == Stage::Downloading) {
        m_chain->resume();
        return;
    }
    m_pauseRequested = false;
    Q_EMIT stateChanged();
}

void GameInstallJob::cancel()
{
    // The question answered with "nothing happens": the run ends, and the
    // update found stays for another try, which asks again.
    if (m_asking) {
        m_asking = false;
        m_pauseRequested = false;
        setStage(Stage::Stopped);
        Q_EMIT stateChanged();
        markCancelled();
        Q_EMIT cancelled();
        return;
    }
    switch (m_stage) {
    case Stage::Checking:
        // Nothing is offered after a cancel, and the files of a large game
        // are not read to the end for nothing.
        if (m_check)
            m_check->deleteLater();
        setStage(Stage::Stopped);
        break;
    case Stage::Downloading:
        // The found update stays, so a later download starts over from its
        // first file.
        stopChain();
        if (m_fresh)
            discardPlacedFiles();
        else
            dropUntouchedUpdateMark();
        break;
    case Stage::Offered:
        m_pauseRequested = false;
        Q_EMIT stateChanged();
        return;
    default:
        return;
    }
    markCancelled();
    Q_EMIT cancelled();
}

void GameInstallJob::retire()
{
    m_retired = true;
    releaseLockWhenIdle();
    // Replaced while it waited for the next step: the run is over.
    if (isRunning())
        markCancelled();
    dropChain();
    // A file still being moved may land after this: its chain cleans up and
    // deletes the job then.
    deleteWhenIdle();
}

void GameInstallJob::deleteWhenIdle()
{
    if (!m_retired || m_writingMarker > 0)
        return;
    for (const GameFileChain *chain : findChildren<GameFileChain *>(Qt::FindDirectChildrenOnly)) {
        if (!chain->isIdle())
            return;
    }
    deleteLater();
}

void GameInstallJob::abandon()
{
    m_abandoned = true;
    // What a stopped chain or a failed install left stays for another try,
    // as after cancel(); a marker write still running is undone when it
    // lands, with the files.
    const bool working = m_stage == Stage::Downloading || m_stage == Stage::Downloaded ||
                         m_stage == Stage::Installing;
    if (m_fresh && working && m_writingMarker == 0) {
        stopChain();
        discardPlacedFiles();
    }
    retire();
}

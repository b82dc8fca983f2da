#include "updates/GameInstallJob.h"

#include "core/Localization.h"
#include "core/Log.h"
#include "platform/OpenFolder.h"
#include "services/GameFilesRemoval.h"
#include "services/GameFolder.h"
#include "services/InstallMarker.h"
#include "services/InstallSafety.h"
#include "updates/DiskClaimDecision.h"

#include <QDir>
#include <QFile>
#include <QLocale>

#include <sys/stat.h>

// The folder a download goes into: judged again and held, the player's
// files in it asked about, and the room on its disk claimed.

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
    // Listed before its file went in (a change that was cut): what differs
    // from the game's file there now may be the player's. A file of the
    // game that the cut change placed matches and is not asked about.
    for (const PlacingFile &file : readPlacingFilesIn(m_folder->fd()))
        m_replaceable.remove(file.path);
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

InstallClaimAsk GameInstallJob::claimAsk()
{
    // What each disk holds more at the peak, not every changed file's size:
    // a file that replaces one of the game's gives that one's room back
    // once it is in place, and until then only the files in flight stand
    // beside those they replace; their parts in the download folder, on a
    // disk of its own, are counted there.
    InstallClaimAsk ask;
    ask.gameId = gameId();
    ask.installDir = installDir();
    ask.downloadFolder = DownloadManager::defaultDownloadFolder();
    ask.totalSize = m_update.totalSize;
    ask.most = GameFileChain::maxFilesInCheck();
    ask.files.reserve(m_update.files.size());
    m_replacedSizes.clear();
    for (const GameManifestFile &file : std::as_const(m_update.files)) {
        // A file without a size claims its disk as it arrives, on its own.
        if (!file.sizeGiven)
            continue;
        const qint64 replaced = sizeOfFileIn(installDir(), file.path);
        ask.files.append({file.size, replaced});
        if (replaced > 0)
            m_replacedSizes.insert(file.path, replaced);
    }
    return ask;
}

void GameInstallJob::claimDiskThen()
{
    m_diskClaim.reset();
    m_downloadClaim.reset();
    auto claims = std::make_shared<InstallClaims>();
    auto *decision = new DiskClaimDecision(this);
    m_claimDecision = decision;
    connect(decision, &DiskClaimDecision::waitingForOtherLauncher, this, [this] {
        logInfo(QStringLiteral("Game %1: the disk is claimed once the launcher in another "
                               "session lets go of the claims' turn")
                    .arg(gameId()));
        Q_EMIT stateChanged();
    });
    connect(decision, &DiskClaimDecision::decided, this, [this, decision, claims] {
        if (m_claimDecision != decision)
            return;
        endClaimDecision();
        onDiskClaimed(std::move(*claims));
    });
    if (decision->decideNowOrSoon(
            [ask = claimAsk(), claims] { *claims = claimInstallDisks(ask); })) {
        endClaimDecision();
        onDiskClaimed(std::move(*claims));
        return;
    }
    // The job waits as it is, paused or not; a cancel ends the wait.
    setStage(Stage::Claiming);
}

void GameInstallJob::endClaimDecision()
{
    if (!m_claimDecision)
        return;
    // Not waited for here: its thread ends as soon as it sees the stop, and
    // the object goes after it.
    m_claimDecision->stop();
    m_claimDecision->deleteLater();
    m_claimDecision = nullptr;
}

bool GameInstallJob::waitsForOtherLauncher() const
{
    return m_claimDecision && m_claimDecision->waitsForOtherLauncher();
}

void GameInstallJob::onDiskClaimed(InstallClaims claims)
{
    m_claimCoversDownloads = claims.coversDownloads;
    m_filesAtOnce = claims.filesAtOnce;
    m_downloadClaim = std::move(claims.downloadClaim);
    m_diskClaim = std::move(claims.claim);
    if (!m_diskClaim) {
        setStage(Stage::Stopped);
        fail(noRoomText(claims.room, claims.needed, claims.downloadFolderShort));
        return;
    }
    beginDownload();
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
    const QLocale locale = Localization::locale();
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

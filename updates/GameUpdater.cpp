#include "updates/GameUpdater.h"

#include "core/Config.h"
#include "core/Log.h"
#include "network/ApiClient.h"
#include "platform/FileReplace.h"
#include "services/InstallMarker.h"
#include "services/InstallSafety.h"
#include "updates/DownloadManager.h"
#include "updates/DownloadRules.h"
#include "updates/FileDigest.h"
#include "updates/GameFilesCheck.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QJsonArray>
#include <QPointer>
#include <QSaveFile>
#include <QtConcurrent/QtConcurrentRun>
#include <QThread>
#include <QVersionNumber>

namespace {

const QString kPickOtherFolder =
    QStringLiteral("\n\nPick a different folder under Settings > Games folder.");

// Moves a verified download to its place. Across file systems the copy is
// written beside the target and renamed over it, so the game file's name
// never holds a half-written file.
bool moveIntoPlace(const QString &from, const QString &to)
{
    switch (replaceFile(from, to)) {
    case ReplaceResult::Done:
        return true;
    case ReplaceResult::Failed:
        return false;
    case ReplaceResult::CrossDevice:
        break;
    }
    QFile in(from);
    QSaveFile out(to);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
        return false;
    QByteArray block;
    while (!(block = in.read(1024 * 1024)).isEmpty()) {
        if (out.write(block) != block.size()) {
            out.cancelWriting();
            return false;
        }
    }
    if (in.error() != QFileDevice::NoError || !out.commit())
        return false;
    in.close();
    QFile::remove(from);
    return true;
}

} // namespace

GameUpdater::GameUpdater(QObject *parent)
    : QObject(parent)
    , m_idleTimeoutMs(DownloadManager::kDefaultIdleTimeoutMs)
{
    m_pool.setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
}

GameUpdater::~GameUpdater()
{
    // Running digests finish (their results are dropped); nothing new starts.
    m_pool.clear();
    for (auto *watcher : findChildren<QFutureWatcherBase *>())
        watcher->cancel();
    m_pool.waitForDone();
}

bool GameUpdater::isAllowedBaseUrl(const QString &value)
{
    return isAllowedDownloadUrl(value);
}

bool GameUpdater::versionIsNewer(const QString &candidate, const QString &current)
{
    return QVersionNumber::compare(QVersionNumber::fromString(candidate.trimmed()),
                                   QVersionNumber::fromString(current.trimmed())) > 0;
}

bool GameUpdater::isBusy(int gameId) const
{
    const GameOperation *op = operation(gameId);
    return op && op->stage == Stage::Downloading;
}

bool GameUpdater::isPaused(int gameId) const
{
    const GameOperation *op = operation(gameId);
    if (!op)
        return false;
    return op->pauseRequested || op->held || (op->transfer && op->transfer->isPaused());
}

QString GameUpdater::operationStage(int gameId) const
{
    const GameOperation *op = operation(gameId);
    if (!op)
        return {};
    switch (op->stage) {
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

bool GameUpdater::isCurrent(const GameOperation *op, Stage stage) const
{
    return op && operation(op->gameId) == op && op->stage == stage;
}

QString GameUpdater::prepareGamesFolder(const QString &gamesFolder)
{
    if (gamesFolder.isEmpty())
        return QStringLiteral("No games folder is set.");
    if (!QDir().mkpath(gamesFolder))
        return QStringLiteral("The games folder could not be created: ") + gamesFolder;
    QFile probe(gamesFolder + QStringLiteral("/.write-test"));
    if (!probe.open(QIODevice::WriteOnly))
        return QStringLiteral("No permission to write into the games folder: ") + gamesFolder;
    probe.close();
    probe.remove();
    return {};
}

void GameUpdater::checkForUpdate(int gameId, const QString &currentVersion)
{
    if (GameOperation *running = operation(gameId)) {
        if (running->stage == Stage::Checking || running->stage == Stage::Downloading ||
            running->stage == Stage::Installing) {
            logInfo(QStringLiteral("Game %1: already being checked or downloaded - check ignored")
                        .arg(gameId));
            return;
        }
    }
    const QString installDir = Config::instance().gameInstallDir(gameId);
    const QString gamesFolder =
        installDir.trimmed().isEmpty() ? QString() : QFileInfo(installDir).absolutePath();
    const QString reason = prepareGamesFolder(gamesFolder);
    if (!reason.isEmpty()) {
        logWarning(QStringLiteral("Games folder unusable for game %1: %2").arg(gameId).arg(reason));
        Q_EMIT error(gameId, reason + kPickOtherFolder);
        return;
    }

    // A new check replaces an update found before that was not downloaded.
    if (GameOperation *previous = operation(gameId))
        endOperation(previous);
    auto *op = new GameOperation(gameId, this);
    m_operations.insert(gameId, op);
    QPointer<GameOperation> guard(op);
    ApiClient::instance().get(QStringLiteral("/api/games/%1/manifest").arg(gameId),
                              [this, guard, currentVersion](bool ok, const QJsonObject &manifest) {
                                  if (isCurrent(guard, Stage::Checking))
                                      onManifest(guard, currentVersion, ok, manifest);
                              });
}

void GameUpdater::onManifest(GameOperation *op, const QString &currentVersion, bool ok,
                             const QJsonObject &manifest)
{
    const int gameId = op->gameId;
    auto fail = [&](const QString &message) {
        endOperation(op);
        Q_EMIT error(gameId, message);
    };
    if (!ok) {
        fail(QStringLiteral("Failed to fetch manifest"));
        return;
    }

    PendingUpdate candidate;
    candidate.version = manifest.value(QLatin1String("version")).toString();
    // An empty current version (first installation, "Verify files") always
    // compares every file, whatever the manifest's version text says.
    if (!currentVersion.trimmed().isEmpty() && !versionIsNewer(candidate.version, currentVersion)) {
        endOperation(op);
        Q_EMIT noUpdateAvailable(gameId);
        return;
    }

    candidate.baseUrl = manifest.value(QLatin1String("base_url")).toString();
    if (!isAllowedBaseUrl(candidate.baseUrl)) {
        logError(QStringLiteral("Game %1: manifest base_url rejected: %2")
                     .arg(gameId)
                     .arg(candidate.baseUrl.left(200)));
        fail(QStringLiteral(
            "The download address of this game is not valid. Please report this to support."));
        return;
    }

    candidate.isDelta = manifest.value(QLatin1String("is_delta")).toBool();

    // Reading the list, resolving its paths and hashing the files all run
    // on the worker threads: a game of thousands of files would otherwise
    // hold up the GUI thread as the check starts.
    auto *check = new GameFilesCheck(&m_pool, op);
    connect(check, &GameFilesCheck::finished, this,
            [this, check, op, candidate](const GameFilesCheck::Result &result) {
                check->deleteLater();
                if (isCurrent(op, Stage::Checking))
                    onFilesHashed(op, candidate, result);
            });
    check->start(Config::instance().gameInstallDir(gameId),
                 manifest.value(QLatin1String("files")).toArray());
}

void GameUpdater::onFilesHashed(GameOperation *op, const PendingUpdate &candidate,
                                const GameFilesCheck::Result &result)
{
    const int gameId = op->gameId;
    switch (result.outcome) {
    case GameFilesCheck::Result::Outcome::BadEntry:
        logError(QStringLiteral("Game %1: manifest rejected, bad entry: %2")
                     .arg(gameId)
                     .arg(result.badPath.left(200)));
        endOperation(op);
        Q_EMIT error(gameId,
                     QStringLiteral("The file list of this game contains an invalid entry (%1). "
                                    "Nothing was downloaded. Please report this to support.")
                         .arg(result.badPath.left(80)));
        return;
    case GameFilesCheck::Result::Outcome::Empty:
        endOperation(op);
        Q_EMIT error(gameId, QStringLiteral("The file list of this game is empty."));
        return;
    case GameFilesCheck::Result::Outcome::Compared:
        break;
    }
    PendingUpdate update = candidate;
    update.files = result.changed;
    update.totalSize = result.changedSize;
    if (update.files.isEmpty()) {
        // A failed marker is not reported here.
        writeMarkerThen(op, update.version, [this, op, gameId](bool) {
            if (!isCurrent(op, Stage::Checking))
                return;
            endOperation(op);
            Q_EMIT noUpdateAvailable(gameId);
        });
        return;
    }
    op->update = update;
    op->stage = Stage::Offered;
    Q_EMIT updateAvailable(gameId, update.version, update.totalSize);
    logInfo(QStringLiteral("Game %1 update available: %2 (%3 of %4 files changed)")
                .arg(gameId)
                .arg(update.version)
                .arg(update.files.size())
                .arg(result.listed));
}

void GameUpdater::downloadUpdate(int gameId)
{
    GameOperation *op = operation(gameId);
    if (!op || op->stage == Stage::Checking) {
        // A check that runs has found nothing yet either.
        if (op)
            logInfo(QStringLiteral("Game %1: still being checked - download ignored").arg(gameId));
        else
            Q_EMIT error(gameId, QStringLiteral("No pending update"));
        return;
    }
    if (op->stage == Stage::Downloading || op->stage == Stage::Installing) {
        logInfo(QStringLiteral("Game %1: already being checked or downloaded - download ignored")
                    .arg(gameId));
        return;
    }
    op->stage = Stage::Downloading;
    op->queue = op->update.files;
    op->finishedBytes = 0;
    op->chain = ++m_nextChain;
    // A pause asked for during the check: the chain starts paused.
    if (op->pauseRequested) {
        op->held = true;
        return;
    }
    startNextFile(op);
}

void GameUpdater::startNextFile(GameOperation *op)
{
    const int gameId = op->gameId;
    if (op->queue.isEmpty()) {
        stopChain(op);
        op->stage = Stage::Downloaded;
        Q_EMIT downloadComplete(gameId, Config::instance().gameInstallDir(gameId));
        return;
    }
    const ManifestFile entry = op->queue.takeFirst();
    auto *download = new DownloadManager(op);
    download->setIdleTimeout(m_idleTimeoutMs);
    if (entry.sizeGiven)
        download->setMaxFileSize(entry.size);
    op->transfer = download;

    connect(download, &DownloadManager::progressChanged, this,
            [this, op](qlonglong received, qlonglong) {
                Q_EMIT downloadProgress(op->gameId, op->finishedBytes + received,
                                        op->update.totalSize);
            });
    connect(download, &DownloadManager::downloadComplete, this,
            [this, op, entry](const QString &path) { onFileDownloaded(op, entry, path); });
    connect(download, &DownloadManager::downloadError, this,
            [this, op, download](const QString &text) {
                op->transfer = nullptr;
                download->deleteLater();
                // Whatever arrived is useless now; it never stays under the
                // file's temporary name.
                DownloadFileWriter::removeFile(download->filePath());
                failChain(op, text);
            });

    const QString url = op->update.baseUrl + encodeFilePath(entry.path);
    download->startDownload(url, temporaryGameFileName(gameId, entry.path));
}

void GameUpdater::onFileDownloaded(GameOperation *op, const ManifestFile &entry,
                                   const QString &path)
{
    const int gameId = op->gameId;
    op->transfer->deleteLater();
    op->transfer = nullptr;
    const quint64 chain = op->chain;

    // The file is checked under a name of its own, so a download started
    // after a cancel can never write into the file being checked or moved.
    const QString checking = QFileInfo(path).absolutePath() +
                             QStringLiteral("/game_%1_%2.checking").arg(gameId).arg(chain);
    QFile::remove(checking);
    const QString source = QFile::rename(path, checking) ? checking : path;

    const QString target = resolveStartFile(Config::instance().gameInstallDir(gameId), entry.path);
    auto *watcher = new QFutureWatcher<Placed>(op);
    connect(watcher, &QFutureWatcher<Placed>::finished, this,
            [this, watcher, op, chain, entry, source] {
                watcher->deleteLater();
                if (!watcher->isCanceled())
                    onFilePlaced(op, chain, entry, source, watcher->result());
            });
    watcher->setFuture(
        QtConcurrent::run(&m_pool, &GameUpdater::verifyAndPlace, source, target, entry.hash));
}

GameUpdater::Placed GameUpdater::verifyAndPlace(const QString &downloaded, const QString &target,
                                                const QString &hash)
{
    if (!fileMatchesSha256(downloaded, hash)) {
        QFile::remove(downloaded);
        return Placed::DigestMismatch;
    }
    if (target.isEmpty()) {
        QFile::remove(downloaded);
        return Placed::NoTarget;
    }
    if (!QDir().mkpath(QFileInfo(target).absolutePath()))
        return Placed::NoFolder;
    return moveIntoPlace(downloaded, target) ? Placed::Done : Placed::MoveFailed;
}

void GameUpdater::onFilePlaced(GameOperation *op, quint64 chain, const ManifestFile &entry,
                               const QString &downloaded, Placed result)
{
    if (!isCurrent(op, Stage::Downloading) || op->chain != chain)
        return; // cancelled meanwhile
    switch (result) {
    case Placed::Done:
        op->finishedBytes += entry.size;
        if (op->pauseRequested && !op->queue.isEmpty()) {
            op->held = true;
            return;
        }
        op->pauseRequested = false;
        startNextFile(op);
        return;
    case Placed::DigestMismatch:
        logError(QStringLiteral("Hash mismatch for %1 (game %2) - deleting %3")
                     .arg(entry.path)
                     .arg(op->gameId)
                     .arg(downloaded));
        failChain(op, QStringLiteral("Downloaded file failed integrity check: %1").arg(entry.path));
        return;
    case Placed::NoTarget:
        failChain(op, QStringLiteral("Invalid file path in the file list: %1").arg(entry.path));
        return;
    case Placed::NoFolder:
        failChain(op, QStringLiteral("Could not create directory for %1").arg(entry.path));
        return;
    case Placed::MoveFailed:
        failChain(op,
                  QStringLiteral("Could not move %1 into the install directory").arg(entry.path));
        return;
    }
}

void GameUpdater::stopChain(GameOperation *op)
{
    if (op->transfer) {
        op->transfer->cancel();
        op->transfer->deleteLater();
        op->transfer = nullptr;
    }
    op->queue.clear();
    op->finishedBytes = 0;
    op->pauseRequested = false;
    op->held = false;
    op->stage = Stage::Stopped;
}

void GameUpdater::failChain(GameOperation *op, const QString &message)
{
    stopChain(op);
    Q_EMIT error(op->gameId, message);
}

void GameUpdater::endOperation(GameOperation *op)
{
    if (m_operations.value(op->gameId) == op)
        m_operations.remove(op->gameId);
    if (op->transfer)
        op->transfer->cancel();
    // Its transfer and watchers go with it; results still on the worker
    // threads find no operation to report to.
    op->deleteLater();
}

void GameUpdater::installGame(int gameId)
{
    GameOperation *op = operation(gameId);
    if (op && (op->stage == Stage::Checking || op->stage == Stage::Downloading ||
               op->stage == Stage::Installing)) {
        logInfo(QStringLiteral("Game %1: files still being checked or downloaded - install "
                               "ignored")
                    .arg(gameId));
        return;
    }
    if (!op) {
        // Nothing was found or downloaded before: the marker names no version.
        op = new GameOperation(gameId, this);
        m_operations.insert(gameId, op);
    }
    op->stage = Stage::Installing;
    const QString installDir = Config::instance().gameInstallDir(gameId);
    writeMarkerThen(op, op->update.version, [this, op, gameId, installDir](bool written) {
        if (!isCurrent(op, Stage::Installing))
            return;
        if (!written)
            logWarning(QStringLiteral("Game %1: could not write the install marker in %2")
                           .arg(gameId)
                           .arg(installDir));
        endOperation(op);
        Q_EMIT installProgress(gameId, 100);
        Q_EMIT installComplete(gameId);
        logInfo(QStringLiteral("Game %1 installed to %2").arg(gameId).arg(installDir));
    });
}

void GameUpdater::writeMarkerThen(GameOperation *op, const QString &version,
                                  std::function<void(bool)> done)
{
    // The marker is committed with a sync to disk, which after gigabytes of
    // fresh game files can take long: it is written on a worker thread.
    auto *watcher = new QFutureWatcher<bool>(op);
    connect(watcher, &QFutureWatcher<bool>::finished, this, [watcher, done] {
        watcher->deleteLater();
        if (!watcher->isCanceled())
            done(watcher->result());
    });
    watcher->setFuture(QtConcurrent::run(&m_pool, &writeInstallMarker,
                                         Config::instance().gameInstallDir(op->gameId), op->gameId,
                                         version));
}

void GameUpdater::pauseDownload(int gameId)
{
    GameOperation *op = operation(gameId);
    if (!op)
        return;
    switch (op->stage) {
    case Stage::Checking:
    case Stage::Offered:
        op->pauseRequested = true;
        return;
    case Stage::Downloading:
        if (op->transfer)
            op->transfer->pause();
        else
            op->pauseRequested = true;
        return;
    default:
        return;
    }
}

void GameUpdater::resumeDownload(int gameId)
{
    GameOperation *op = operation(gameId);
    if (!op)
        return;
    if (op->transfer) {
        op->transfer->resume();
        return;
    }
    op->pauseRequested = false;
    if (op->held && op->stage == Stage::Downloading) {
        op->held = false;
        startNextFile(op);
    }
}

void GameUpdater::cancelDownload(int gameId)
{
    GameOperation *op = operation(gameId);
    if (!op)
        return;
    switch (op->stage) {
    case Stage::Checking:
        // The check's answer is dropped: nothing is offered after a cancel.
        endOperation(op);
        break;
    case Stage::Downloading:
        // The found update stays, so a later download starts over from its
        // first file.
        stopChain(op);
        break;
    case Stage::Offered:
        op->pauseRequested = false;
        return;
    default:
        return;
    }
    Q_EMIT downloadCancelled(gameId);
}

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

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QJsonArray>
#include <QPointer>
#include <QSaveFile>
#include <QtConcurrent/QtConcurrentMap>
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

bool GameUpdater::isBusy(int gameId) const
{
    return m_fileQueues.contains(gameId) || m_activeDownloads.contains(gameId);
}

bool GameUpdater::isOperating(int gameId) const
{
    return isBusy(gameId) || m_checks.contains(gameId);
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
    if (isOperating(gameId)) {
        logInfo(QStringLiteral("Game %1: already being checked or downloaded - check ignored")
                    .arg(gameId));
        return;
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

    const quint64 token = ++m_nextToken;
    m_checks.insert(gameId, token);
    QPointer<GameUpdater> self(this);
    ApiClient::instance().get(
        QStringLiteral("/api/games/%1/manifest").arg(gameId),
        [self, gameId, currentVersion, token](bool ok, const QJsonObject &manifest) {
            if (self && self->m_checks.value(gameId) == token)
                self->onManifest(gameId, currentVersion, ok, manifest);
        });
}

void GameUpdater::onManifest(int gameId, const QString &currentVersion, bool ok,
                             const QJsonObject &manifest)
{
    const quint64 token = m_checks.value(gameId);
    auto fail = [&](const QString &message) {
        m_checks.remove(gameId);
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
    if (!currentVersion.trimmed().isEmpty() &&
        QVersionNumber::compare(QVersionNumber::fromString(candidate.version),
                                QVersionNumber::fromString(currentVersion)) <= 0) {
        m_checks.remove(gameId);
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

    QList<ManifestFile> files;
    QString badPath;
    if (!readManifestFiles(manifest.value(QLatin1String("files")).toArray(), &files, &badPath)) {
        logError(QStringLiteral("Game %1: manifest rejected, bad entry: %2")
                     .arg(gameId)
                     .arg(badPath.left(200)));
        fail(QStringLiteral("The file list of this game contains an invalid entry (%1). Nothing "
                            "was downloaded. Please report this to support.")
                 .arg(badPath.left(80)));
        return;
    }
    if (files.isEmpty()) {
        fail(QStringLiteral("The file list of this game is empty."));
        return;
    }
    candidate.files = files;
    candidate.isDelta = manifest.value(QLatin1String("is_delta")).toBool();

    // Every listed file is hashed on the worker threads; a path that has no
    // place inside the install folder counts as changed without reading.
    const QString installDir = Config::instance().gameInstallDir(gameId);
    struct Job {
        QString target;
        QString hash;
    };
    QList<Job> jobs;
    jobs.reserve(files.size());
    for (const ManifestFile &file : files)
        jobs.append(Job{resolveStartFile(installDir, file.path), file.hash});

    auto *watcher = new QFutureWatcher<bool>(this);
    connect(watcher, &QFutureWatcher<bool>::finished, this,
            [this, watcher, gameId, token, candidate] {
                watcher->deleteLater();
                if (watcher->isCanceled())
                    return;
                onFilesHashed(gameId, token, candidate, watcher->future().results());
            });
    watcher->setFuture(QtConcurrent::mapped(&m_pool, jobs, [](const Job &job) {
        return !job.target.isEmpty() && fileMatchesSha256(job.target, job.hash);
    }));
}

void GameUpdater::onFilesHashed(int gameId, quint64 token, const PendingUpdate &candidate,
                                const QList<bool> &matches)
{
    if (m_checks.value(gameId) != token)
        return;

    PendingUpdate update = candidate;
    update.files.clear();
    for (int i = 0; i < candidate.files.size(); ++i) {
        if (i >= matches.size() || !matches[i]) {
            update.files.append(candidate.files[i]);
            update.totalSize += candidate.files[i].size;
        }
    }
    if (update.files.isEmpty()) {
        // A failed marker is not reported here.
        writeMarkerThen(gameId, update.version, [this, gameId, token](bool) {
            if (m_checks.value(gameId) != token)
                return;
            m_checks.remove(gameId);
            Q_EMIT noUpdateAvailable(gameId);
        });
        return;
    }
    m_checks.remove(gameId);
    m_pendingUpdates.insert(gameId, update);
    Q_EMIT updateAvailable(gameId, update.version, update.totalSize);
    logInfo(QStringLiteral("Game %1 update available: %2 (%3 of %4 files changed)")
                .arg(gameId)
                .arg(update.version)
                .arg(update.files.size())
                .arg(candidate.files.size()));
}

void GameUpdater::downloadUpdate(int gameId)
{
    if (!m_pendingUpdates.contains(gameId)) {
        Q_EMIT error(gameId, QStringLiteral("No pending update"));
        return;
    }
    if (isOperating(gameId)) {
        logInfo(QStringLiteral("Game %1: already being checked or downloaded - download ignored")
                    .arg(gameId));
        return;
    }
    m_fileQueues.insert(gameId, m_pendingUpdates.value(gameId).files);
    m_finishedBytes.insert(gameId, 0);
    m_chains.insert(gameId, ++m_nextToken);
    startNextFile(gameId);
}

void GameUpdater::startNextFile(int gameId)
{
    QList<ManifestFile> &queue = m_fileQueues[gameId];
    if (queue.isEmpty()) {
        endChain(gameId);
        Q_EMIT downloadComplete(gameId, Config::instance().gameInstallDir(gameId));
        return;
    }
    const ManifestFile entry = queue.takeFirst();
    auto *download = new DownloadManager(this);
    download->setIdleTimeout(m_idleTimeoutMs);
    if (entry.sizeGiven)
        download->setMaxFileSize(entry.size);
    m_activeDownloads.insert(gameId, download);

    connect(download, &DownloadManager::progressChanged, this,
            [this, gameId](qlonglong received, qlonglong) {
                Q_EMIT downloadProgress(gameId, m_finishedBytes.value(gameId) + received,
                                        m_pendingUpdates.value(gameId).totalSize);
            });
    connect(download, &DownloadManager::downloadComplete, this,
            [this, gameId, entry, download](const QString &path) {
                onFileDownloaded(gameId, entry, download, path);
            });
    connect(download, &DownloadManager::downloadError, this,
            [this, gameId, download](const QString &text) {
                m_activeDownloads.remove(gameId);
                download->deleteLater();
                // Whatever arrived is useless now; it never stays under the
                // file's temporary name.
                QFile::remove(download->filePath());
                endChain(gameId);
                Q_EMIT error(gameId, text);
            });

    const QString url = m_pendingUpdates.value(gameId).baseUrl + encodeFilePath(entry.path);
    download->startDownload(url, temporaryGameFileName(gameId, entry.path));
}

void GameUpdater::onFileDownloaded(int gameId, const ManifestFile &entry, DownloadManager *download,
                                   const QString &path)
{
    m_activeDownloads.remove(gameId);
    download->deleteLater();
    const quint64 chain = m_chains.value(gameId);

    // The file is checked under a name of its own, so a download started
    // after a cancel can never write into the file being checked or moved.
    const QString checking = QFileInfo(path).absolutePath() +
                             QStringLiteral("/game_%1_%2.checking").arg(gameId).arg(chain);
    QFile::remove(checking);
    const QString source = QFile::rename(path, checking) ? checking : path;

    const QString target = resolveStartFile(Config::instance().gameInstallDir(gameId), entry.path);
    auto *watcher = new QFutureWatcher<Placed>(this);
    connect(watcher, &QFutureWatcher<Placed>::finished, this,
            [this, watcher, gameId, chain, entry, source] {
                watcher->deleteLater();
                if (!watcher->isCanceled())
                    onFilePlaced(gameId, chain, entry, source, watcher->result());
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

void GameUpdater::onFilePlaced(int gameId, quint64 chain, const ManifestFile &entry,
                               const QString &downloaded, Placed result)
{
    if (!m_fileQueues.contains(gameId) || m_chains.value(gameId) != chain)
        return; // cancelled meanwhile
    switch (result) {
    case Placed::Done:
        m_finishedBytes[gameId] += entry.size;
        if (m_pauseRequested.contains(gameId) && !m_fileQueues.value(gameId).isEmpty()) {
            m_held.insert(gameId);
            return;
        }
        m_pauseRequested.remove(gameId);
        startNextFile(gameId);
        return;
    case Placed::DigestMismatch:
        logError(QStringLiteral("Hash mismatch for %1 (game %2) - deleting %3")
                     .arg(entry.path)
                     .arg(gameId)
                     .arg(downloaded));
        endChain(gameId);
        Q_EMIT error(gameId,
                     QStringLiteral("Downloaded file failed integrity check: %1").arg(entry.path));
        return;
    case Placed::NoTarget:
        endChain(gameId);
        Q_EMIT error(gameId,
                     QStringLiteral("Invalid file path in the file list: %1").arg(entry.path));
        return;
    case Placed::NoFolder:
        endChain(gameId);
        Q_EMIT error(gameId, QStringLiteral("Could not create directory for %1").arg(entry.path));
        return;
    case Placed::MoveFailed:
        endChain(gameId);
        Q_EMIT error(
            gameId, QStringLiteral("Could not move %1 into the install directory").arg(entry.path));
        return;
    }
}

void GameUpdater::endChain(int gameId)
{
    m_fileQueues.remove(gameId);
    m_finishedBytes.remove(gameId);
    m_chains.remove(gameId);
    m_pauseRequested.remove(gameId);
    m_held.remove(gameId);
}

void GameUpdater::installGame(int gameId)
{
    const QString installDir = Config::instance().gameInstallDir(gameId);
    writeMarkerThen(
        gameId, m_pendingUpdates.value(gameId).version, [this, gameId, installDir](bool written) {
            if (!written)
                logWarning(QStringLiteral("Game %1: could not write the install marker in %2")
                               .arg(gameId)
                               .arg(installDir));
            Q_EMIT installProgress(gameId, 100);
            Q_EMIT installComplete(gameId);
            logInfo(QStringLiteral("Game %1 installed to %2").arg(gameId).arg(installDir));
            m_pendingUpdates.remove(gameId);
        });
}

void GameUpdater::writeMarkerThen(int gameId, const QString &version,
                                  std::function<void(bool)> done)
{
    // The marker is committed with a sync to disk, which after gigabytes of
    // fresh game files can take long: it is written on a worker thread.
    auto *watcher = new QFutureWatcher<bool>(this);
    connect(watcher, &QFutureWatcher<bool>::finished, this, [watcher, done] {
        watcher->deleteLater();
        if (!watcher->isCanceled())
            done(watcher->result());
    });
    watcher->setFuture(QtConcurrent::run(
        &m_pool, &writeInstallMarker, Config::instance().gameInstallDir(gameId), gameId, version));
}

void GameUpdater::pauseDownload(int gameId)
{
    if (DownloadManager *download = m_activeDownloads.value(gameId))
        download->pause();
    else if (m_fileQueues.contains(gameId))
        m_pauseRequested.insert(gameId);
}

void GameUpdater::resumeDownload(int gameId)
{
    if (DownloadManager *download = m_activeDownloads.value(gameId)) {
        download->resume();
        return;
    }
    m_pauseRequested.remove(gameId);
    if (m_held.remove(gameId))
        startNextFile(gameId);
}

void GameUpdater::cancelDownload(int gameId)
{
    if (DownloadManager *download = m_activeDownloads.take(gameId)) {
        download->cancel();
        download->deleteLater();
    }
    endChain(gameId);
}

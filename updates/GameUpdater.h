#pragma once

#include "updates/GameManifest.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>

#include <functional>

class DownloadManager;

// Brings a game's install folder to the state of the server's manifest: a
// first installation, an update, or "Verify files". Fetches the manifest,
// refuses bad entries, finds the files whose SHA-256 differs, downloads only
// those (one at a time per game, several games at once), checks each against
// its digest, moves it into place and finally writes the install marker.
// Digests are computed on worker threads; every signal comes on the GUI
// thread and carries the game id.
class GameUpdater : public QObject {
    Q_OBJECT

public:
    using ManifestFile = GameManifestFile;
    struct PendingUpdate {
        QString version;
        QString baseUrl;
        QList<ManifestFile> files; // only the changed ones, in manifest order
        qint64 totalSize = 0;
        bool isDelta = false;
    };

    explicit GameUpdater(QObject *parent = nullptr);
    ~GameUpdater() override;

    Q_INVOKABLE void checkForUpdate(int gameId, const QString &currentVersion);
    Q_INVOKABLE void downloadUpdate(int gameId);
    Q_INVOKABLE void installGame(int gameId);
    Q_INVOKABLE void pauseDownload(int gameId);
    Q_INVOKABLE void resumeDownload(int gameId);
    Q_INVOKABLE void cancelDownload(int gameId);
    Q_INVOKABLE bool isBusy(int gameId) const;

    // A file transfer that receives nothing for this long fails (tests
    // shorten it).
    void setDownloadIdleTimeout(int ms) { m_idleTimeoutMs = ms; }

    // The manifest's "base_url" rule.
    static bool isAllowedBaseUrl(const QString &value);

Q_SIGNALS:
    void updateAvailable(int gameId, const QString &newVersion, qlonglong downloadSize);
    void noUpdateAvailable(int gameId);
    void downloadProgress(int gameId, qlonglong received, qlonglong total);
    void downloadComplete(int gameId, const QString &installDir);
    void installProgress(int gameId, int percent);
    void installComplete(int gameId);
    void error(int gameId, const QString &message);

private:
    enum class Placed { Done, DigestMismatch, NoTarget, NoFolder, MoveFailed };

    static QString prepareGamesFolder(const QString &gamesFolder);
    static Placed verifyAndPlace(const QString &downloaded, const QString &target,
                                 const QString &hash);
    void onManifest(int gameId, const QString &currentVersion, bool ok,
                    const QJsonObject &manifest);
    void onFilesHashed(int gameId, quint64 token, const PendingUpdate &candidate,
                       const QList<bool> &matches);
    void startNextFile(int gameId);
    void onFileDownloaded(int gameId, const ManifestFile &entry, DownloadManager *download,
                          const QString &path);
    void onFilePlaced(int gameId, quint64 chain, const ManifestFile &entry,
                      const QString &downloaded, Placed result);
    void endChain(int gameId);
    void writeMarkerThen(int gameId, const QString &version, std::function<void(bool)> done);
    // A check or a download chain runs for the game.
    bool isOperating(int gameId) const;

    QHash<int, PendingUpdate> m_pendingUpdates;
    QHash<int, QList<ManifestFile>> m_fileQueues;
    QHash<int, qint64> m_finishedBytes;
    QHash<int, DownloadManager *> m_activeDownloads;

    // Token of the check that runs for a game (manifest request or hashing).
    QHash<int, quint64> m_checks;
    // Token of the download chain of a game; a late result of an ended chain
    // is dropped.
    QHash<int, quint64> m_chains;
    // Games whose pause came while a file was being checked or moved (no
    // transfer to pause): the next file waits for the resume.
    QSet<int> m_pauseRequested;
    QSet<int> m_held;
    quint64 m_nextToken = 0;
    int m_idleTimeoutMs;
    // Digests and moves run here, at most one per core.
    QThreadPool m_pool;
};

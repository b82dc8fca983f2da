#pragma once

#include "updates/GameFilesCheck.h"
#include "updates/GameManifest.h"
#include "updates/GameOperation.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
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
// thread and carries the game id. Each game's work is one GameOperation,
// from the check until the marker is written.
class GameUpdater : public QObject {
    Q_OBJECT

public:
    using ManifestFile = GameManifestFile;
    using PendingUpdate = PendingGameUpdate;

    explicit GameUpdater(QObject *parent = nullptr);
    ~GameUpdater() override;

    Q_INVOKABLE void checkForUpdate(int gameId, const QString &currentVersion);
    Q_INVOKABLE void downloadUpdate(int gameId);
    Q_INVOKABLE void installGame(int gameId);
    Q_INVOKABLE void pauseDownload(int gameId);
    Q_INVOKABLE void resumeDownload(int gameId);
    Q_INVOKABLE void cancelDownload(int gameId);
    // Files of the game are queued or being transferred (not during the
    // check).
    Q_INVOKABLE bool isBusy(int gameId) const;
    // A pause was asked for and not yet resumed: a stopped transfer, or a
    // pause that came during the check or between two files, which holds
    // the next file.
    Q_INVOKABLE bool isPaused(int gameId) const;
    // Where the game's operation stands, for a page that comes back to it:
    // "" (none), "checking", "offered" (updateAvailable not yet answered),
    // "downloading", "stopped" (cancelled or failed; a download may start
    // again), "downloaded" (installGame not yet called) or "installing".
    Q_INVOKABLE QString operationStage(int gameId) const;
    // True when candidate is a newer version than current by version
    // number; an empty text, or one that does not begin with a version
    // number, is the lowest. The rule of the check's "not newer" answer.
    static bool versionIsNewer(const QString &candidate, const QString &current);
    Q_INVOKABLE bool isNewerVersion(const QString &candidate, const QString &current) const
    {
        return versionIsNewer(candidate, current);
    }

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
    // cancelDownload stopped a check or a download chain of the game.
    void downloadCancelled(int gameId);

private:
    using Stage = GameOperation::Stage;
    enum class Placed { Done, DigestMismatch, NoTarget, NoFolder, MoveFailed };

    static QString prepareGamesFolder(const QString &gamesFolder);
    static Placed verifyAndPlace(const QString &downloaded, const QString &target,
                                 const QString &hash);
    GameOperation *operation(int gameId) const { return m_operations.value(gameId); }
    // The operation, if it is still the game's current one and in stage.
    bool isCurrent(const GameOperation *op, Stage stage) const;
    void onManifest(GameOperation *op, const QString &currentVersion, bool ok,
                    const QJsonObject &manifest);
    void onFilesHashed(GameOperation *op, const PendingUpdate &candidate,
                       const GameFilesCheck::Result &result);
    void startNextFile(GameOperation *op);
    void onFileDownloaded(GameOperation *op, const ManifestFile &entry, const QString &path);
    void onFilePlaced(GameOperation *op, quint64 chain, const ManifestFile &entry,
                      const QString &downloaded, Placed result);
    // Ends the running chain (transfer dropped, queue and pause forgotten);
    // the found update stays for another downloadUpdate.
    void stopChain(GameOperation *op);
    // Fails the chain with a message for the player.
    void failChain(GameOperation *op, const QString &message);
    // The one place where a game's operation ends.
    void endOperation(GameOperation *op);
    void writeMarkerThen(GameOperation *op, const QString &version, std::function<void(bool)> done);

    QHash<int, GameOperation *> m_operations;
    // Numbers the download chains of all games, so a checked file's name is
    // never one that an earlier chain still uses.
    quint64 m_nextChain = 0;
    int m_idleTimeoutMs;
    // Digests and moves run here, at most one per core.
    QThreadPool m_pool;
};

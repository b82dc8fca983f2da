#pragma once

#include "services/AskedGameState.h"
#include "updates/GameInstallJob.h"
#include "updates/GameManifest.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QTimer>

class GamesService;

// Brings a game's install folder to the state of the server's manifest: a
// first installation, an update, or "Verify files". Each running one is a
// GameInstallJob, from the check until the marker is written; this keeps one
// per game and starts them. install() and verify() start a job that runs
// itself to the end and tells the server; the game page follows that job's
// own signals. checkForUpdate(), downloadUpdate() and installGame() take a
// job one step at a time. For the library list every job's steps also come
// as signals that carry the game id. Digests are computed on worker threads;
// every signal comes on the GUI thread.
class GameUpdater : public QObject {
    Q_OBJECT

public:
    // Makes the games folder and proves it writable; empty when it is
    // usable, else why not in the player's words (a read-only disk, no
    // permission, another reason).
    static QString prepareGamesFolder(const QString &gamesFolder);

    using ManifestFile = GameManifestFile;
    using PendingUpdate = PendingGameUpdate;

    explicit GameUpdater(QObject *parent = nullptr);
    ~GameUpdater() override;

    // Installations that complete are reported to the server through it,
    // a game it runs or uninstalls is not touched, and it deletes no folder
    // a job works on.
    void setGamesService(GamesService *games);

    // Installs the game into folder (or updates it from currentVersion)
    // without any view: check, download, place, marker, the folder into the
    // settings, report to the server. Returns the job, or null when none
    // could start (the reason comes as error()).
    // askedState and askedVersion: what the page showed of the game when the
    // player asked for it (see AskedGameState); once the game's lock is
    // taken, a game no longer in that state is left as it is and the
    // reason says what it is now. Empty: nothing is compared.
    Q_INVOKABLE GameInstallJob *install(int gameId, const QString &folder,
                                        const QString &currentVersion,
                                        const QString &askedState = QString(),
                                        const QString &askedVersion = QString());
    // "Verify files" of the installed game, likewise to the end.
    Q_INVOKABLE GameInstallJob *verify(int gameId, const QString &askedState = QString(),
                                       const QString &askedVersion = QString());
    // The game's job, running or stopped; null when there is none. A job
    // that was installed, found up to date or failed in its check is let go
    // as it ends and deleted once the event loop runs again, so whoever
    // follows it reads its outcome as it comes.
    Q_INVOKABLE GameInstallJob *job(int gameId) const { return m_jobs.value(gameId); }
    // Why the last install() or verify() of the game started no job (the
    // text error() brought); empty when it started one or was ignored.
    Q_INVOKABLE QString startRefusal(int gameId) const { return m_refusals.value(gameId); }

    Q_INVOKABLE void checkForUpdate(int gameId, const QString &currentVersion);
    Q_INVOKABLE void downloadUpdate(int gameId);
    Q_INVOKABLE void installGame(int gameId);
    Q_INVOKABLE void pauseDownload(int gameId);
    Q_INVOKABLE void resumeDownload(int gameId);
    Q_INVOKABLE void cancelDownload(int gameId);
    // The account signed out: every job ends. A running check, download or
    // installation stops as cancelDownload() stops it (downloadCancelled
    // comes for each), and a first installation takes away what it put into
    // its folder, also when its files were all in place already. Nothing
    // of the account's work goes on to be reported without its session.
    void onSignedOut();
    // The games whose check, download or installation is under way (paused
    // ones included): what a sign-out or the launcher's end stops. Asked
    // before either, so the user is told first.
    Q_INVOKABLE QList<int> workingGameIds() const;
    // Files of the game are queued (their disk's claim included) or being
    // transferred (not during the check).
    Q_INVOKABLE bool isBusy(int gameId) const;
    // A pause was asked for and not yet resumed: a stopped transfer, or a
    // pause that came during the check or between two files, which holds
    // the next file.
    Q_INVOKABLE bool isPaused(int gameId) const;
    // Where the game's job stands: "" (none) or its stage.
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
    // The pace a file transfer must keep (see DownloadManager); tests
    // shorten the window.
    void setDownloadMinimumPace(TransferPace::Floor floor) { m_minimumPace = floor; }
    // What bounds the transfer of a file whose manifest entry names no size
    // (tests lower it).
    void setDownloadCeiling(qint64 bytes) { m_sizeCeiling = bytes; }
    // Brings an installation's files to the disk before its marker (tests
    // stand in a failing disk); empty: the folder's file system is synced.
    void setFolderSync(FolderSync sync) { m_folderSync = std::move(sync); }
    // Brings what arrived of a game's files to the disk each time this
    // many bytes more came, while the next ones arrive (tests shorten the
    // stretch and stand in the sync, which is given a file that arrived).
    void setSyncAhead(qint64 stretch, DiskWriteBack::DataSync sync = {})
    {
        m_syncStretch = stretch;
        m_syncAhead = std::move(sync);
    }

    // Digests, moves into place and marker writes run here (tests hold it
    // to catch a job between two steps).
    QThreadPool *pool() { return &m_pool; }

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
    // A game's job came or went.
    void jobsChanged();

private:
    // Starts a job unless one of the game is running; null when none started.
    // A refusal is noted for startRefusal() and sent as error().
    GameInstallJob *startJob(int gameId, const QString &folder, const QString &currentVersion,
                             bool verifying, bool runsItself, const AskedGameState &asked = {});
    // A new job of the game, not started, with the game's lock when the
    // caller took it (else the job takes it when it runs).
    GameInstallJob *makeJob(int gameId, const QString &installDir, const QString &currentVersion,
                            bool verifying, bool runsItself,
                            std::shared_ptr<GameFolder::Lock> lock = nullptr);
    // The one place where a game's job ends.
    void endJob(GameInstallJob *job);
    // Notes the folders of path that do not exist yet, which a job is about
    // to make (the games folder, the download folder).
    void noteFoldersToMake(const QString &path);
    // A job stopped: once no job runs, the folders jobs made and left empty
    // go again, so a cancelled first installation leaves no empty games or
    // download folder.
    // installedIn: the folder of a finished installation, whose parents are
    // the user's games folder from now on and stay.
    void removeEmptyMadeFolders(const QString &installedIn = QString());
    void refuseStart(int gameId, const QString &message);
    void sweepMadeFolders();

    QHash<int, GameInstallJob *> m_jobs;
    QHash<int, QString> m_refusals;
    // Folders jobs made, deepest first.
    QStringList m_madeFolders;
    // A dropped download's file goes on a worker thread a moment after the
    // job stopped: its folder is looked at again a few times.
    QTimer m_sweep;
    int m_sweepsLeft = 0;
    // A job is being started: its folders are made but it is not running yet.
    bool m_holdSweep = false;
    GamesService *m_games = nullptr;
    int m_idleTimeoutMs;
    TransferPace::Floor m_minimumPace = DownloadManager::kDefaultMinimumPace;
    qint64 m_sizeCeiling = kUnsizedDownloadCeiling;
    FolderSync m_folderSync;
    qint64 m_syncStretch = GameFileChain::kSyncStretch;
    DiskWriteBack::DataSync m_syncAhead;
    // Digests and moves run here, at most one per core.
    QThreadPool m_pool;
};

#pragma once

#include "core/Job.h"
#include "platform/AtomicFile.h"
#include "services/GameFolder.h"
#include "updates/DiskClaim.h"
#include "updates/DownloadManager.h"
#include "updates/GameFileChain.h"
#include "updates/GameFilePlacement.h"
#include "updates/GameInstallCommit.h"
#include "updates/GameManifest.h"
#include "updates/GameUpdateCheck.h"
#include "updates/InstallDiskClaims.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

class DiskClaimDecision;
class GamesService;
class OpenFolder;
class QThreadPool;

// One install, update or verification of one game, from the manifest check
// to the install marker: check, download, verify and place each file (a
// GameFileChain), write the marker and, for a job that runs itself, store the
// folder and tell the server. The folder is taken once, when the job is made.
// A job that runs itself needs no view; the views read its properties, follow
// its signals and send the user's pause, resume and cancel. Everything that
// runs for the job (the chain, the marker's watcher) is its child, so ending
// it drops every late result.
//
// As a Job it runs from start() until it is installed or found up to date
// (succeeded), fails, or is cancelled; Paused while a pause holds it. A
// download or install asked for after a failure or a cancel is a new run. The
// stages below are the finer steps of a run; a job taken one step at a time
// stays running while it waits in "offered" or "downloaded".
//
// The folder is judged again as each download begins (another launcher may
// have changed it while an offer waited) and held by its descriptor from
// then on (a first installation makes and marks it first): every file goes
// in relative to it, so a folder deleted, moved or swapped meanwhile stops
// the run with its reason and is never made anew.
//
// Where the folder holds files of the player's (the game's own folder that
// someone else filled, one an uninstall left with the player's files, one
// the game shares with them), a file that is not known to be the game's is
// never replaced unasked: before the download the job names the ones it
// would replace and waits (asking) until the player lets them go
// (replacePlayersFiles) or keeps them (keepPlayersFiles: they stay as they
// are, off the game's list, and the marker names them).
class GameInstallJob : public Job {
    Q_OBJECT
    Q_PROPERTY(int gameId READ gameId CONSTANT)
    Q_PROPERTY(QString installDir READ installDir CONSTANT)
    Q_PROPERTY(bool verifying READ isVerifying CONSTANT)
    // The folder held no installation when the job began (see
    // isFreshInstall), and files of an earlier installation that did not
    // finish: a cancel keeps those.
    Q_PROPERTY(bool freshInstall READ isFreshInstall CONSTANT)
    Q_PROPERTY(bool continuesEarlierInstall READ continuesEarlierInstall CONSTANT)
    // See installsGame().
    Q_PROPERTY(bool installsGame READ installsGame CONSTANT)
    // "checking", "offered", "claiming", "downloading", "stopped",
    // "downloaded" or "installing" (see Stage).
    Q_PROPERTY(QString stage READ stageName NOTIFY stateChanged)
    // Checking, downloading or installing: the game is being worked on.
    Q_PROPERTY(bool active READ isActive NOTIFY stateChanged)
    Q_PROPERTY(bool paused READ isPaused NOTIFY stateChanged)
    // Bytes of a file are arriving right now.
    Q_PROPERTY(bool transferring READ isTransferring NOTIFY stateChanged)
    // The disk is claimed once the user's launcher in another session lets
    // go of the claims' turn (claiming).
    Q_PROPERTY(bool waitsForOtherLauncher READ waitsForOtherLauncher NOTIFY stateChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
    // Waits for the player's answer about files of theirs that the download
    // would replace; playersFilesText names them.
    Q_PROPERTY(bool asking READ isAsking NOTIFY stateChanged)
    Q_PROPERTY(QString playersFilesText READ playersFilesText NOTIFY stateChanged)
    Q_PROPERTY(QStringList playersFiles READ playersFiles NOTIFY stateChanged)
    Q_PROPERTY(qlonglong bytesReceived READ bytesReceived NOTIFY progressChanged)
    Q_PROPERTY(qlonglong bytesTotal READ bytesTotal NOTIFY progressChanged)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)

public:
    enum class Stage {
        Checking,    // manifest request or comparing the folder with it
        Offered,     // changed files were found; no download asked for yet
        Claiming,    // the download waits for its turn to claim the disks
        Downloading, // files queued, one transferred or checked, or held
        Stopped,     // a download was cancelled or failed; the update stays
        Downloaded,  // every file is in place; the marker is not written yet
        Installing,  // the marker is being written
    };

    struct Options {
        int gameId = 0;
        QString installDir;
        // The installed version; empty compares every file (first
        // installation, "Verify files").
        QString currentVersion;
        bool verifying = false;
        // Goes on from the check to the report without being asked.
        bool runsItself = false;
        QThreadPool *pool = nullptr;
        int idleTimeoutMs = 0;
        TransferPace::Floor minimumPace = DownloadManager::kDefaultMinimumPace;
        // Bounds the transfer of a file whose entry names no size.
        qint64 sizeCeiling = kUnsizedDownloadCeiling;
        // Told about a finished installation of a job that runs itself.
        GamesService *games = nullptr;
        // Brings the placed files to the disk before the marker; empty: the
        // folder's file system is synced.
        FolderSync sync;
        // While the files arrive, what arrived is brought to the disk in
        // stretches of this many bytes (see GameFileChain::kSyncStretch), so
        // the sync before the marker finds little left; 0: never. syncAhead
        // does it, given a file that arrived (fdatasync when empty).
        qint64 syncStretch = GameFileChain::kSyncStretch;
        DiskWriteBack::DataSync syncAhead;
        // The game's lock, taken for the job's first run (see GameFolder);
        // a later run (a download or install asked for after a failure or a
        // cancel) takes it again for activity.
        std::shared_ptr<GameFolder::Lock> lock;
        GameFolder::Activity activity = GameFolder::Activity::Install;
    };

    GameInstallJob(const Options &options, QObject *parent);
    ~GameInstallJob() override;

    int gameId() const { return m_options.gameId; }
    QString installDir() const { return m_options.installDir; }
    bool isVerifying() const { return m_options.verifying; }
    bool runsItself() const { return m_options.runsItself; }
    Stage stage() const { return m_stage; }
    QString stageName() const;
    bool isActive() const;
    bool isPaused() const;
    bool isTransferring() const;
    bool waitsForOtherLauncher() const;
    QString errorText() const { return m_errorText; }
    qlonglong bytesReceived() const { return m_received; }
    qlonglong bytesTotal() const { return m_update.totalSize; }
    double progress() const;
    const PendingGameUpdate &update() const { return m_update; }
    // The folder held no installation when the job began: whatever the job
    // put there goes again unless the installation completes.
    bool isFreshInstall() const { return m_fresh; }
    // The game's lock while the job holds it (a job that replaces this one
    // goes on with it: the files this one still moves are the same
    // launcher's work).
    std::shared_ptr<GameFolder::Lock> lock() const { return m_options.lock; }
    bool continuesEarlierInstall() const { return m_continuesEarlier; }
    // The game was not installed in the folder when the job began: it is
    // installed only once the job ends so, although its marker lands a
    // moment before (the folder is stored after it, and a failure there
    // takes the marker away again).
    bool installsGame() const { return m_installsGame; }
    bool isAsking() const { return m_asking; }
    // The files of the player's the download would replace (all of them),
    // and the sentence that names them for the question.
    QStringList playersFiles() const { return m_playersFiles; }
    QString playersFilesText() const;
    // The files of the player's that the player chose to keep.
    QStringList keptFiles() const { return m_kept; }

    // At most this many arrived files wait for their digest and their move
    // while the next one arrives (see GameFileChain).
    static constexpr int kMaxFilesInCheck = GameFileChain::kMaxFilesInCheck;
    static int maxFilesInCheck() { return GameFileChain::maxFilesInCheck(); }

    // Requests the manifest.
    void start();
    // Downloads the changed files of the update found by the check.
    void downloadUpdate();
    // Writes the install marker after every file is in place.
    void install();
    // The answers to the question (asking): the player's files go, and the
    // game's take their place; or they stay as they are, and only the rest
    // is downloaded. cancel() answers that nothing happens.
    Q_INVOKABLE void replacePlayersFiles();
    Q_INVOKABLE void keepPlayersFiles();
    Q_INVOKABLE void pause();
    Q_INVOKABLE void resume();
    // Stops a check or a download; a fresh installation takes away what it
    // put into its folder.
    Q_INVOKABLE void cancel() override;
    // The job is no longer the game's: it reports nothing more and deletes
    // itself once no file is being moved into place for it.
    void retire();
    // The job's account signed out: a check or download stops as cancel()
    // stops it, and a fresh installation takes away what it put into its
    // folder also once every file is in place, and a marker still being
    // written when it lands. Then the job is retired.
    void abandon();

Q_SIGNALS:
    void stateChanged();
    void progressChanged();
    void offered(const QString &version, qlonglong size);
    // The download waits for the player's answer (see asking).
    void askingAboutPlayersFiles();
    // Nothing to download; the marker is written when the check compared
    // the files.
    void upToDate();
    void filesPlaced();
    void installed();
    // The job stopped with a message for the player.
    void failed(const QString &message);
    void cancelled();

private:
    void setStage(Stage stage);
    // The run's progress, for the views and the common job shape.
    void reportProgress();
    // Keeps the job's status in step with a pause asked for or let go.
    void followPause();
    // A download or an install asked for after the run ended starts anew.
    void beginRunIfEnded();
    // The check found every file whole: the marker is written.
    void onFilesWhole(const QString &version, const QStringList &listed);
    // The game's lock for a new run; false, with the job failed, when
    // another holds it.
    bool takeLockForRun();
    // Lets go of the lock once the run has ended and nothing of it is
    // still being written.
    void releaseLockWhenIdle();
    // The first installation's mark could not be written: nothing is placed.
    void onMarkFailed(const FileWriteError &error);
    // The folder as the download begins: judged again, and held. False,
    // with the job failed, when it is not the one the check compared, or
    // is gone.
    bool holdFolderForDownload();
    // Which of the files the update would replace are not known to be the
    // game's (see asking).
    void findPlayersFiles();
    // The folder holds files of the player's: the game's files go only
    // where nothing stands, or over files known to be the game's.
    bool guardsPlayersFiles() const;
    // The install folder as the job holds it (by its path while it holds
    // none).
    GameFolder heldFolder() const;
    void onUpdateFound(const PendingGameUpdate &update, int listed);
    // Claims the disk for what the files still to fetch make it hold more
    // at the peak (claimInstallDisks), in turn with the user's other
    // launchers: at once where the turn is free, else once it is had, off
    // the GUI thread (claiming); then the download begins, or fails where
    // the disk (or the download folder's) cannot hold even one file at a
    // time.
    void claimDiskThen();
    // What the claim asks of the disks, read on the GUI thread.
    InstallClaimAsk claimAsk();
    void onDiskClaimed(InstallClaims claims);
    // Ends a claim's wait; nothing it grants after that is kept.
    void endClaimDecision();
    // Marks the folder and starts the chain, the disks claimed.
    void beginDownload();
    // The size of the regular file a game file's path names in the folder;
    // 0 for none (or a link, which is replaced, not written through).
    static qint64 sizeOfFileIn(const QString &folder, const QString &relativePath);
    // needed: the bytes the disk holds more; downloadFolder: the download
    // folder's disk is the one short of them.
    QString noRoomText(const DiskClaim::Room &room, qint64 needed, bool downloadFolder) const;
    // Follows the running download's chain.
    void connectChain(GameFileChain *chain);
    // Marks a fresh folder off the GUI thread, then starts the chain if it
    // is still the job's.
    void markThenStart(GameFileChain *chain);
    // Keeps the folder of a first installation in the settings until the
    // installation is whole, so one cut off is found again, also after the
    // games folder changed.
    void noteUnfinishedFolder();
    void onFileLanded(GameFileChain *chain, const QString &target);
    void onPlacementFailed(Placement result, const GameManifestFile &entry,
                           const QString &downloaded, const GameFilePlace &place,
                           const PlacementError &error);
    // A path whose placement was refused: the player's file stands there.
    void takeOffTheList(const QString &path);
    // Ends the running download (transfer dropped, pause forgotten); the
    // found update stays for another download. Files still being moved land
    // late, or not at all.
    void stopChain();
    // The same without a change of stage.
    void dropChain();
    void failChain(const QString &message);
    // An update that stopped before any file landed takes its mark away.
    void dropUntouchedUpdateMark();
    void fail(const QString &message);
    // Removes what this job put into a folder that held no installation.
    void discardPlacedFiles();
    // Brings what is in the folder to the disk and then writes the marker;
    // done gets how it went. listed: the game's files (the manifest's).
    void writeMarkerThen(const QString &version, const QStringList &listed,
                         std::function<void(const GameInstallCommit &)> done);
    // Deletes a retired job once nothing runs for it on the pool.
    void deleteWhenIdle();
    // The installation is whole: the folder is stored and the server told.
    // False, with failure set to the message for the player, when the
    // settings could not be written.
    bool record(QString *failure);

    Options m_options;
    // How the job's files go into the folder, as it was when the job began.
    GameFolder::Entry m_entry = GameFolder::Entry::Fresh;
    // The folder was shared with the player's files when the job began.
    bool m_sharedFolder = false;
    // The install folder, held while a download or the marker is under way.
    std::shared_ptr<const OpenFolder> m_folder;
    // The question about the player's files, and the answers.
    bool m_asking = false;
    bool m_playersFilesAnswered = false;
    QStringList m_playersFiles;
    QStringList m_kept;
    // The player's files the player let go.
    QSet<QString> m_letGo;
    // Paths of the update that may replace what stands at their place.
    QSet<QString> m_replaceable;
    // The mark of this job's change stands in the folder (written by it or
    // by the run it continues): the marker follows only while it stands.
    bool m_markWritten = false;
    Stage m_stage = Stage::Checking;
    PendingGameUpdate m_update;
    QString m_errorText;
    bool m_fresh = false;
    bool m_continuesEarlier = false;
    bool m_installsGame = false;
    // The update mark in the folder is this job's own.
    bool m_updateMarkOwn = false;
    bool m_folderExisted = false;
    bool m_retired = false;
    // The manifest was asked for.
    bool m_started = false;
    // The check under way: a cancel ends its reading and hashing too.
    QPointer<GameUpdateCheck> m_check;
    // Files this job moved into the folder.
    QStringList m_placed;
    // Marker and pending-mark writes running on worker threads.
    int m_writingMarker = 0;
    // abandon() came: what a fresh installation put in place goes.
    bool m_abandoned = false;

    // The running download's chain; stopped chains whose last moves are
    // still running are kept (children) until they are idle.
    GameFileChain *m_chain = nullptr;
    // The claim being decided (claiming), or null.
    DiskClaimDecision *m_claimDecision = nullptr;
    // The running download's share of the install folder's disk.
    std::shared_ptr<DiskClaim> m_diskClaim;
    bool m_claimCoversDownloads = false;
    // The download folder's disk, where it is another, claimed for the
    // parts in flight: handed to the chain, which holds it alone.
    std::shared_ptr<DiskClaim> m_downloadClaim;
    // The files in flight at once that the claims count.
    int m_filesAtOnce = 0;
    // The sizes of the files the running download's files replace, by path
    // (counted in its claim).
    QHash<QString, qint64> m_replacedSizes;
    // The newest chain's number: a file that lands late is told by it.
    quint64 m_lastChain = 0;
    qint64 m_received = 0;
    // A pause that came before the download: its chain starts held.
    bool m_pauseRequested = false;
};

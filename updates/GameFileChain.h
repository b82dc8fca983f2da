#pragma once

#include "core/TransferPace.h"
#include "updates/DiskWriteBack.h"
#include "updates/GameFilePlacement.h"
#include "updates/GameInstallCommit.h"
#include "updates/GameManifest.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <atomic>
#include <memory>

class DiskClaim;
class DownloadLane;
class DownloadManager;
class OpenFolder;
class QThreadPool;
template <typename T>
class QFutureWatcher;

// The files of one download of a game, one after another in the list's
// order: each arrives (its digest taken while it is written), is checked
// against its digest and moved into the install folder on the pool, while
// the next one arrives. The transfers share a lane (DownloadLane): the next
// file's transfer is given while one runs, so its request goes out the
// moment the last answer ended, with no trip through this thread between
// two files. At most maxFilesInCheck() arrived files wait for their digest
// and their move at once: a transfer is given only while the files in check
// and those given before it leave room for it (fewer where the disks hold
// no more: Settings::filesAtOnce).
//
// The chain reports how far it got, each file that landed in the folder and
// its end: every file in place (finished), or a failure. A failure stops the
// chain, drops the files that arrived after the failed one and is told once
// the files that arrived before it landed (or failed themselves: the
// earliest failure is told), so the folder holds what it leaves when the
// failure is told. Once stopped, by a failure or by stop(), nothing new
// starts; after stop() a file being moved may still land (fileLanded), and
// idle() comes when nothing of the chain runs any more.
class GameFileChain : public QObject {
    Q_OBJECT

public:
    struct Settings {
        int gameId = 0;
        QString installDir;
        QString baseUrl;
        QThreadPool *pool = nullptr;
        int idleTimeoutMs = 0;
        TransferPace::Floor minimumPace;
        // Bounds the transfer of a file whose entry names no size.
        qint64 sizeCeiling = kUnsizedDownloadCeiling;
        // The installation's claim of the install folder's disk for the
        // files of named sizes; covering: the download folder is on that
        // disk too, so the files' bytes land in the claim as they arrive
        // (else as each file is placed).
        std::shared_ptr<DiskClaim> diskClaim;
        bool claimCoversDownloads = false;
        // The download folder's disk, where it is another, claimed for the
        // parts of the files in flight (of named sizes): their bytes land
        // in it as they arrive, and come back once a file left for its
        // place.
        std::shared_ptr<DiskClaim> downloadClaim;
        // At most this many files in flight at once (arriving, checked or
        // being moved), as the claims counted them; 0: maxFilesInCheck().
        int filesAtOnce = 0;
        // The size of the file each path replaces, as the claim counted it:
        // its room comes back to the claim once the new file is in place.
        QHash<QString, qint64> replacedSizes;
        // While files arrive, what arrived is brought to the disk each time
        // this many bytes more came (see kSyncStretch), when the download
        // folder lies on the install folder's file system; 0: never.
        qint64 syncStretch = 0;
        // How: given a file that arrived last, or a large one arriving
        // (fdatasync when empty; see DiskWriteBack).
        DiskWriteBack::DataSync syncAhead;
        // The install folder held open since it was judged: every file goes
        // in relative to it (see PlacementRules). Null: each file opens the
        // folder at installDir.
        std::shared_ptr<const OpenFolder> folder;
        // The folder holds files of the player's: a file goes only where
        // nothing stands, or over one of these paths (the game's, or the
        // player's that the player let go).
        bool guardPlayersFiles = false;
        QSet<QString> replaceable;
    };

    // A held chain waits for resume() before its first file.
    GameFileChain(const Settings &settings, const QList<GameManifestFile> &files, bool held,
                  QObject *parent);
    // Stops; files waiting for their check are removed from the download
    // folder.
    ~GameFileChain() override;

    // One per core, so the digests of small files run side by side, at
    // least two, and at most kMaxFilesInCheck, so the bytes queued for
    // digests stay bounded (DownloadDigest::kQueueLimit each).
    static constexpr int kMaxFilesInCheck = 8;
    static int maxFilesInCheck();
    // The files in flight at once for this chain: maxFilesInCheck(), or
    // fewer where its disks hold no more.
    int filesAtOnce() const;
    // Transfers given to the lane at once: the running one and those
    // waiting for their turn.
    static constexpr int kTransfersAhead = 5;
    // Bytes arrived between two syncs of the file system while files
    // arrive. A disk, or a virtual machine's host, keeps what was written
    // back in a cache of its own until it is asked to bring it to the
    // disk: the sync that makes an installation whole then waited for all
    // of a game's bytes at once (half a second per gigabyte measured), and
    // is left with the last stretch now (10 ms for this one measured).
    static constexpr qint64 kSyncStretch = 32 * 1024 * 1024;

    // Bytes of the chain's files that arrived, the running one's included.
    qint64 bytesReceived() const { return m_received; }
    bool isTransferring() const;
    // A pause was asked for and not let go: a stopped transfer, or the next
    // file held.
    bool isPaused() const;
    bool isStopped() const { return m_stopped; }
    // Tells this chain's files from those of every other chain.
    quint64 number() const { return m_number; }
    // Nothing of the chain runs: no transfer, no file in check.
    bool isIdle() const;

    // The install folder held open, for a chain made before it was (a first
    // installation makes and marks it first); before start().
    void setFolder(std::shared_ptr<const OpenFolder> folder)
    {
        m_settings.folder = std::move(folder);
    }
    // Starts the first transfer unless held. Nothing is fetched before:
    // a pause or resume that comes earlier only sets how it starts.
    void start();
    void pause();
    void resume();
    // Ends the chain: the transfer and what it fetched are dropped, and the
    // files waiting for their digest; a file being moved may still land.
    void stop();

Q_SIGNALS:
    void stateChanged();
    void progressChanged();
    // A file is in place in the install folder (also after the chain
    // stopped); inside: its path below the folder (GameFilePlace::inside).
    void fileLanded(const QString &inside);
    // Every file is in place.
    void finished();
    // The chain stopped: a file could not be fetched (the download's text).
    void transferFailed(const QString &text);
    // The chain stopped: a fetched file could not be placed; place: what
    // its path led to, error: what could not be written and why.
    void placementFailed(Placement result, const GameManifestFile &entry, const QString &downloaded,
                         const GameFilePlace &place, const PlacementError &error);
    // After the chain stopped, the last file being moved is done.
    void idle();

private:
    struct Arriving;
    struct InCheck;
    // A failure waiting for the files before it.
    struct Failure {
        // The download's text for a transfer that failed; empty for a file
        // that could not be placed.
        QString text;
        Placement placement = Placement::Done;
        GameManifestFile entry;
        QString downloaded;
        GameFilePlace place;
        PlacementError error;
        // The failed file's arrival number.
        int number = 0;
    };

    // Gives the lane the next files' transfers, as far as there is room.
    void startTransfers();
    // name: the file's temporary name in the download folder.
    void startTransfer(const QString &name);
    // Takes over the files that arrived, in the list's order, and tells a
    // failed transfer once the files before it arrived.
    void takeArrivals();
    void onFileDownloaded(Arriving *file);
    void onTransferFailed(Arriving *file);
    // The file's transfer is dropped and its file removed.
    void dropArriving(Arriving *file);
    // The transfers after the running one go back to the queue.
    void dropWaitingTransfers();
    void place(InCheck *file);
    void onPlaced(InCheck *file, Placement result, const GameFilePlace &place,
                  const PlacementError &error);
    void dropTransfers();
    // No file is asked for or taken any more; a pause is moot.
    void stopTaking();
    void failAfterEarlierFiles(const Failure &failure);
    void reportFailure();
    // Stops, with the files in check ended as stop() ends them.
    void halt();
    // The file is not checked or moved: its download goes.
    void drop(InCheck *file);
    void forget(InCheck *file);

    Settings m_settings;
    // Where the files arrive: the default download folder, made once.
    QString m_downloadFolder;
    QList<GameManifestFile> m_queue;
    std::shared_ptr<DownloadLane> m_lane;
    // Files whose transfer was given, in the list's order: the first one's
    // runs (or is paused), the others wait on the lane, or arrived before
    // an earlier one did.
    QList<Arriving *> m_arriving;
    // Arrived files whose digest or move is still to come.
    QList<InCheck *> m_inCheck;
    int m_checkNumber = 0;
    // Files of the chain are checked under names that no other chain uses.
    quint64 m_number = 0;
    std::shared_ptr<std::atomic_bool> m_cancelled;
    qint64 m_finishedBytes = 0;
    qint64 m_received = 0;
    // Brings the files to the disk behind their writers, with a sync each
    // syncStretch; null when the chain does not sync ahead.
    std::shared_ptr<DiskWriteBack> m_writeBack;
    // A pause that came with no transfer to stop: the next file waits.
    bool m_pauseRequested = false;
    // The chain waits for a resume before its next file.
    bool m_held = false;
    bool m_started = false;
    bool m_stopped = false;
    bool m_finished = false;
    std::unique_ptr<Failure> m_failure;
};

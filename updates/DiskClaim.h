#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class DiskClaimFiles;

// A share of a disk that a download or an installation is about to fill.
// Whatever writes game files or installers claims the bytes before it
// writes them, and a claim is granted only while the disk keeps kReserve
// free beyond everything the claims on it still have to write: the reserve
// kept for the rest of the system holds for all downloads together, however
// many run at once and whichever started first. The bytes that reached the
// disk are told (landed) and count in its free space from then on.
//
// The claims of the user's launchers in other login sessions count alike
// (DiskClaimFiles): what a claim may take is what the disk keeps beyond all
// of them. A claim whose launcher ended, crash included, goes with it.
//
// A disk whose free space cannot be told bounds nothing: its claims are
// granted (and logged once), so a file system that does not answer does not
// stop every download. Thread-safe; a claim lasts as long as its last
// holder.
class DiskClaim {
public:
    // Kept free on every disk for the rest of the system.
    static constexpr qint64 kReserve = 64 * 1024 * 1024;

    // What a disk holds for one more claim.
    struct Room {
        // The file system told its free space.
        bool known = false;
        // Free for this user, by the file system.
        qint64 free = 0;
        // What the other claims on the disk still have to write (of every
        // launcher of the user).
        qint64 claimed = 0;
        // The folder that was asked (the nearest one that exists).
        QString folder;

        // What a claim may take: the free space less the others' claims
        // and the reserve; 0 when nothing; unbounded when not known.
        qint64 spare() const;
        // The free space less the others' claims: what the player is told
        // is free there.
        qint64 freeForThis() const;
    };

    // The disk's answer for a folder: its identity and the bytes free for
    // this user; false when it cannot tell. Tests stand in a disk of their
    // own (an empty look restores the file system's).
    using FreeSpaceLook = std::function<bool(const QString &folder, quint64 *disk, qint64 *free)>;
    static void setFreeSpaceLook(FreeSpaceLook look);

    // The room on the disk that holds path (or would: the nearest folder
    // above it that exists).
    static Room roomAt(const QString &path);
    // Whether the two paths lie on one disk (both told, and the same).
    static bool sameDisk(const QString &a, const QString &b);

    // A file that takes the place of another (replaced: its size; 0 where
    // there is none).
    struct Replacement {
        qint64 size = 0;
        qint64 replaced = 0;
    };
    // What a disk holds more, at the most, while files go in atOnce at a
    // time, each beside the file it replaces until it takes its place: what
    // each is larger than the file it replaces (all of a new one), and the
    // atOnce largest of what the files share with those they replace.
    static qint64 growthAtPeak(const QList<Replacement> &files, int atOnce);

    // The turn in which the user's launchers decide on claims, one decision
    // at a time (see DiskClaimFiles). make() and grow() take it themselves,
    // waiting as long as another launcher holds it; whoever decides on
    // several claims together holds one turn over all of them, and make()
    // and grow() on its thread take none of their own meanwhile. The GUI
    // thread takes it only when it is free now, and leaves the wait to a
    // thread of its own (DiskClaimDecision).
    class Turn {
    public:
        // Waits as long as another holder keeps it, or until stop is set
        // (then it is not held). waitingElsewhere is told, on this thread,
        // when the user's launcher in another session holds it.
        explicit Turn(const std::atomic_bool *stop = nullptr,
                      const std::function<void()> &waitingElsewhere = {});
        // Only when it is free now.
        explicit Turn(std::try_to_lock_t);
        ~Turn();
        Turn(const Turn &) = delete;
        Turn &operator=(const Turn &) = delete;

        bool held() const { return m_held; }

    private:
        void take(bool wait, const std::atomic_bool *stop);

        std::unique_lock<std::timed_mutex> m_lock;
        DiskClaimFiles *m_files = nullptr;
        bool m_held = false;
        // This thread held the turn already: nothing to take or let go.
        bool m_nested = false;
    };

    // Claims bytes on the disk that holds path. Null when the disk cannot
    // spare them; room (when given) says what it holds either way.
    static std::shared_ptr<DiskClaim> make(const QString &path, qint64 bytes, Room *room = nullptr);

    ~DiskClaim();
    DiskClaim(const DiskClaim &) = delete;
    DiskClaim &operator=(const DiskClaim &) = delete;

    // Claims bytes more (the next stretch of a file without a size); false,
    // and nothing more claimed, when the disk cannot spare them.
    bool grow(qint64 bytes, Room *room = nullptr);
    // Bytes of the claim that reached the disk.
    void landed(qint64 bytes);
    // Bytes the claim's file gave back (it was emptied to be written anew
    // from its start): the claim may write them once more.
    void regained(qint64 bytes);
    // What the claim still has to write.
    qint64 outstanding() const;
    // The disk could not tell its free space: nothing bounds the claim.
    bool isUnbounded() const { return !m_known; }
    QString folder() const { return m_folder; }

    // The bytes all claims still have to write (tests).
    static qint64 totalOutstanding();

private:
    DiskClaim() = default;
    struct Registry;
    // With the registry's lock held.
    qint64 outstandingLocked() const { return m_granted > m_landed ? m_granted - m_landed : 0; }

    QString m_folder;
    quint64 m_disk = 0;
    bool m_known = false;
    // Guarded by the registry's lock.
    qint64 m_granted = 0;
    qint64 m_landed = 0;
};

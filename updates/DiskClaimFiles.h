#pragma once

#include "platform/FileLock.h"

#include <QMap>
#include <QString>
#include <QtGlobal>

#include <atomic>

// The disk claims of all of the user's launchers, seen by each: launchers in
// two login sessions share the user's data folder (not the runtime folder),
// and each keeps there, in a file of its own, what its claims still have to
// write on each disk. It holds that file with an flock for as long as it
// runs, so a file whose launcher ended, crash included, no longer counts;
// the next launcher that looks removes it.
//
// A decision that grants bytes (read the others' claims, grant, tell its
// own) is made in turn with the other launchers, under a lock file in the
// same folder, so two launchers never grant the same free bytes; the files
// are written and read only in turn too. A turn another launcher holds is
// waited for, however long; a lock file that cannot be used (a link or a
// folder in its place) is said, and the folder's lock is the turn then. A
// folder that is a link is followed by the writer and the readers alike,
// and said.
//
// Not thread-safe: DiskClaim's registry calls it in its own turn.
class DiskClaimFiles {
public:
    explicit DiskClaimFiles(const QString &folder);
    // Removes this launcher's file.
    ~DiskClaimFiles();
    DiskClaimFiles(const DiskClaimFiles &) = delete;
    DiskClaimFiles &operator=(const DiskClaimFiles &) = delete;

    // "disk-claims" in the user's data folder of the launcher.
    static QString defaultFolder();

    // False once the folder or this launcher's file could not be made: its
    // claims stay its own then.
    bool isUsable() const { return !m_unusable; }
    // Takes the turn, waiting as long as another launcher holds it (wait)
    // or until stop is set, or only when it is free now; false when it is
    // not, or the folder cannot be used.
    bool takeTurn(bool wait, const std::atomic_bool *stop = nullptr);
    void endTurn();

    // What the claims of the user's other launchers on the disk still have
    // to write.
    qint64 othersOn(quint64 disk);
    // What this launcher's claims still have to write, by disk (a disk
    // without an entry: nothing). False when it could not be told.
    bool tell(const QMap<quint64, qint64> &outstanding);

private:
    bool openOwnFile();
    // Makes the folder (once); false when it cannot be.
    bool makeFolder();

    QString m_folder;
    FileLock m_turn;
    QString m_ownPath;
    int m_ownFd = -1;
    bool m_folderMade = false;
    // The folder or the file could not be made: this launcher's claims stay
    // its own (said once).
    bool m_unusable = false;
};

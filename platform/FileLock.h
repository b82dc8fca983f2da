#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>

// An exclusive lock that processes of one user take around a read, merge and
// write of a file they share (flock on a lock file of its own beside it, so
// the shared file can be replaced whole). The lock file is never reached
// through a link. Released when the object ends, or the process does.
class FileLock {
public:
    // What a lock file that cannot be used (a link or a folder in its place,
    // a file of someone else's) means.
    enum class Unusable {
        Fail, // lock() fails
        // The folder that holds it is locked instead: every launcher finds
        // the same thing there and takes the same lock, so the file it
        // guards is still written in turn.
        LockFolder,
    };

    explicit FileLock(const QString &path, Unusable unusable = Unusable::Fail);
    ~FileLock();
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

    // Waits at most timeoutMs for another holder to let go; false when it
    // did not, or the lock file cannot be opened.
    bool lock(int timeoutMs);
    // Takes the lock only when nobody holds it now.
    bool tryLock() { return lock(0); }
    // Waits as long as another holder keeps it, or until stop (optional) is
    // set; false then, or when the lock cannot be opened. Not on the GUI
    // thread: a holder may keep it for long.
    bool wait(const std::atomic_bool *stop = nullptr);
    void unlock();
    bool isLocked() const { return m_locked; }
    // The lock file is open: a failed lock() means another holder then.
    bool isOpen() const { return m_fd >= 0; }
    // The lock file could not be used, and the folder's lock is taken.
    bool locksFolder() const { return m_folderLock; }
    QString path() const;

    // While the lock is held, a short note in the lock file says who holds
    // it and what for (the holder writes it, unlock() empties it); a note
    // left by a holder that was killed stays until the next holder writes.
    bool setNote(const QByteArray &note);
    // The note, at most maxBytes of it; empty without one.
    static QByteArray readNote(const QString &path, int maxBytes = 256);

private:
    bool open();

    QByteArray m_path;
    Unusable m_unusable;
    int m_fd = -1;
    bool m_locked = false;
    bool m_folderLock = false;
};

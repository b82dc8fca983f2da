#pragma once

#include <QByteArray>
#include <QString>

// An exclusive lock that processes of one user take around a read, merge and
// write of a file they share (flock on a lock file of its own beside it, so
// the shared file can be replaced whole). The lock file is never reached
// through a link. Released when the object ends, or the process does.
class FileLock {
public:
    explicit FileLock(const QString &path);
    ~FileLock();
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

    // Waits at most timeoutMs for another holder to let go; false when it
    // did not, or the lock file cannot be opened.
    bool lock(int timeoutMs);
    void unlock();
    bool isLocked() const { return m_locked; }
    // The lock file is open: a failed lock() means another holder then.
    bool isOpen() const { return m_fd >= 0; }

    // While the lock is held, a short note in the lock file says who holds
    // it and what for (the holder writes it, unlock() empties it); a note
    // left by a holder that was killed stays until the next holder writes.
    bool setNote(const QByteArray &note);
    // The note, at most maxBytes of it; empty without one.
    static QByteArray readNote(const QString &path, int maxBytes = 256);

private:
    QByteArray m_path;
    int m_fd = -1;
    bool m_locked = false;
};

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

private:
    QByteArray m_path;
    int m_fd = -1;
    bool m_locked = false;
};

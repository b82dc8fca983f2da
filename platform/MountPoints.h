#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

#include <sys/types.h>

// Where file systems are mounted, as this process sees them. A mount is told
// by its mount, not by its device: a bind mount shares the device of the
// file system it shows (the user's Documents bound into a game's "mods"
// folder), yet its files are not the folder's.

// The mount points of this process's mount table (/proc/self/mountinfo),
// cleaned, octal escapes decoded; empty when the table cannot be read.
QStringList mountPoints();

// Tells, for the folders below one folder, whether a mount stands there. It
// asks the kernel for each folder's mount (statx with STATX_MNT_ID, Linux
// 5.8) and, where the kernel does not say, looks the folder's real path (where
// its open parent is now, wherever it was moved) up in the mount table: read
// when the check is made, and again whenever the kernel signals that the
// table changed (a mount made while a walk runs).
class MountCheck {
public:
    // topFd: the open folder below which the check answers. tableOnly: ask
    // the mount table alone (as on a kernel without mount ids).
    explicit MountCheck(int topFd, bool tableOnly = false);
    ~MountCheck();
    MountCheck(const MountCheck &) = delete;
    MountCheck &operator=(const MountCheck &) = delete;

    // Whether the entry name of the open folder dirFd, whose lstat is st,
    // is a mount point, or on another file system than the top folder.
    bool isMount(int dirFd, const QByteArray &name, const struct stat &st);

private:
    void readTable();
    bool inTable(int dirFd, const QByteArray &name);

    dev_t m_device = 0;
    quint64 m_mountId = 0;
    bool m_haveMountId = false;
    // The mount table, open while the check lives: poll() on it tells a
    // change (POLLPRI, POLLERR) since it was last read.
    int m_tableFd = -1;
    // The mount points the table lists (real paths).
    QSet<QString> m_points;
};

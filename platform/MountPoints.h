#pragma once

#include <QByteArray>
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
// 5.8) and, where the kernel does not say, looks the folder's path up in the
// mount table: read when the check is made, and again whenever the kernel
// signals that the table changed (a mount made while a walk runs).
class MountCheck {
public:
    // topFd: the open folder below which the check answers; topPath its
    // path as opened. tableOnly: ask the mount table alone (as on a kernel
    // without mount ids).
    MountCheck(int topFd, const QByteArray &topPath, bool tableOnly = false);
    ~MountCheck();
    MountCheck(const MountCheck &) = delete;
    MountCheck &operator=(const MountCheck &) = delete;

    // Whether the entry name of the open folder dirFd, whose path (as below
    // topPath) is path and whose lstat is st, is a mount point, or on
    // another file system than the top folder.
    bool isMount(int dirFd, const QByteArray &name, const QByteArray &path, const struct stat &st);

private:
    void readTable();
    bool inTable(const QByteArray &path);

    dev_t m_device = 0;
    quint64 m_mountId = 0;
    bool m_haveMountId = false;
    // The mount table, open while the check lives: poll() on it tells a
    // change (POLLPRI, POLLERR) since it was last read.
    int m_tableFd = -1;
    // The top folder's real path and what the table lists below it.
    QByteArray m_topPath;
    QByteArray m_realTop;
    QStringList m_below;
};

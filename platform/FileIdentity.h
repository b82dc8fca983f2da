#pragma once

#include <QString>

class QFile;

// What makes one file on disk this file: the same identity before and after
// a check means nothing replaced or rewrote it in between.
struct FileIdentity {
    bool valid = false; // a regular file (a symbolic link never is)
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0;
    quint32 mode = 0;

    bool sameFileAs(const FileIdentity &other) const
    {
        return valid && other.valid && device == other.device && inode == other.inode &&
               size == other.size && modifiedNs == other.modifiedNs;
    }
};

// Of the path itself, without following a symbolic link.
FileIdentity identityOfPath(const QString &path);
// Of an open file.
FileIdentity identityOfOpenFile(const QFile &file);

// Lets only the owner read, write and run the open file.
bool makeOwnerExecutable(QFile &file);
// Lets only the owner enter and change the folder.
bool restrictFolderToOwner(const QString &folder);
// Creates the folder with every missing parent; each folder made here is
// user-only from its creation, whatever the umask. Existing folders keep
// their mode. True when the folder exists afterwards.
bool makeOwnerOnlyPath(const QString &folder);

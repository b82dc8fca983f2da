/*
 * Turns an errno value into a short translated phrase, with one phrase for codes that mean the
 * same to a user and the bare number for the rest. It keeps no state.
 */
#include "core/SystemErrorText.h"

#include <QCoreApplication>

#include <cerrno>

QString systemErrorText(int errorNumber)
{
    switch (errorNumber) {
    case ENOSPC:
    // A used-up quota is not a full disk, but for the user it comes to the same: no room is left
    // to write.
    case EDQUOT:
        return QCoreApplication::translate("SystemError", "the disk is full");
    case EFBIG: // past the process's file-size limit: free space does not help
        return QCoreApplication::translate("SystemError",
                                           "the file is larger than this session may write");
    case EACCES:
    case EPERM:
        return QCoreApplication::translate("SystemError", "no permission");
    case EROFS:
        return QCoreApplication::translate("SystemError", "the disk is read-only");
    case EISDIR:
        return QCoreApplication::translate("SystemError", "a folder is in the way");
    case ENOENT:
    case ENOTDIR:
        return QCoreApplication::translate("SystemError", "not found");
    case EIO:
        return QCoreApplication::translate("SystemError", "the disk could not be read or written");
    case ECONNREFUSED:
    case ECONNRESET:
    case ECONNABORTED:
    case ENETUNREACH:
    case ENETDOWN:
    case EHOSTUNREACH:
        return QCoreApplication::translate("SystemError", "could not connect");
    case ETIMEDOUT:
        return QCoreApplication::translate("SystemError", "timed out");
    default:
        break;
    }
    // The number is put in after translation, so one catalogue entry serves every unlisted code.
    // An unlisted 9999 reads "system error 9999".
    return QCoreApplication::translate("SystemError", "system error %1").arg(errorNumber);
}

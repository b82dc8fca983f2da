#pragma once

#include "platform/ProgramDrive.h"

#include <QDir>
#include <QString>

// Stands in for a drive mounted so that it runs no program, for the views'
// tests: every path at or below folder reads as on such a drive, every
// other as on one that runs programs. Where the real mount can be had (a
// private mount namespace), the tests use that instead. An empty folder
// restores the real look.
inline void pretendNoExecDrive(const QString &folder)
{
    if (folder.isEmpty()) {
        setProgramDriveHandler({});
        return;
    }
    const QString root = QDir::cleanPath(folder);
    setProgramDriveHandler([root](const QString &path) {
        const QString clean = QDir::cleanPath(path);
        return clean != root && !clean.startsWith(root + QLatin1Char('/'));
    });
}

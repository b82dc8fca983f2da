#pragma once

#include "platform/InstallRecord.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QString>

// The user's installation record of the launcher, as the install step
// writes it into $XDG_DATA_HOME/applications: a launcher whose folder it
// names counts as installed.
namespace TestInstallRecord {

inline QString userEntryFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation) +
           QLatin1Char('/') + QLatin1String(InstallRecord::kEntryName);
}

// The entry with these lines after its group header.
inline bool writeLines(const QString &file, const QByteArray &lines)
{
    QDir().mkpath(QFileInfo(file).path());
    QFile entry(file);
    if (!entry.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return entry.write("[Desktop Entry]\nType=Application\nName=Rovuvur Ozideduz\n" + lines) > 0;
}

// A record naming `folder` as the installation, in the user's entry.
inline bool write(const QString &folder)
{
    return writeLines(userEntryFile(), "Path=" + QFile::encodeName(folder) + "\nExec=\"" +
                                           QFile::encodeName(folder) + "/RerideDudaRuvedidi\"\n");
}

inline void remove()
{
    QFile::remove(userEntryFile());
}

} // namespace TestInstallRecord

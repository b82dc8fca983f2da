#pragma once

#include "TestFiles.h"

#include "services/InstallMarker.h"

#include <QDirIterator>
#include <QString>
#include <QStringList>
#include <QtTest>

// Every entry under folder, hidden ones included, relative to it.
inline QStringList entriesOf(const QString &folder)
{
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries.append(it.next().mid(folder.size() + 1));
    entries.sort();
    return entries;
}

// The files of an installed game: count files in a few folders, a start
// file and the marker.
inline void makeGame(const QString &folder, int gameId, int count)
{
    writeFile(folder + "/Game.exe", "start");
    for (int i = 0; i < count; ++i)
        writeFile(folder + QStringLiteral("/data/part%1/file%2.dat").arg(i % 7).arg(i),
                  QByteArray::number(i));
    QVERIFY(writeInstallMarker(folder, gameId, "1.4.2"));
}

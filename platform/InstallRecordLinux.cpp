/*
 * Finds installation folders by parsing desktop entry files. namesFolder() puts the folder asked
 * about and, through folderOf(), the folder of each entry into one textual form with
 * normalFolder(), then compares the strings. Nothing is cached: the entries are read again at
 * every call, so a changed record counts from the next one.
 */
#include "platform/InstallRecord.h"

#include "platform/AutostartEntry.h"
#include "platform/DesktopEntryValue.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace {

QString normalFolder(const QString &path)
{
    if (path.isEmpty())
        return {};
    // Purely textual: symbolic links are not resolved, so two routes to one folder stay different.
    // A relative path starts from the current working directory.
    QString out =
        QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::current().filePath(path));
    while (out.size() > 1 && out.endsWith(QLatin1Char('/')))
        out.chop(1);
    return out;
}

} // namespace

namespace InstallRecord {

QStringList entryFiles()
{
    QStringList files;
    const QStringList folders =
        QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
    for (const QString &folder : folders)
        files.append(folder + QLatin1Char('/') + QLatin1String(kEntryName));
    return files;
}

QString folderOf(const QString &entryFile)
{
    QFile file(entryFile);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    bool inMainGroup = false;
    bool havePath = false, haveExec = false;
    QString path, exec;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            // Keys of other groups, such as an action's own Exec=, must not count.
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (!inMainGroup || eq < 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = DesktopEntryValue::unescaped(
            line.mid(eq + 1).trimmed(), DesktopEntryValue::OtherEscapes::DropBackslash);
        // The first occurrence of a key counts.
        if (key == QLatin1String("Path") && !havePath) {
            havePath = true;
            path = value;
        } else if (key == QLatin1String("Exec") && !haveExec) {
            haveExec = true;
            exec = value;
        }
    }
    // Path= wins even when it is empty: the result is then empty and Exec= is not tried.
    if (havePath)
        return normalFolder(path);
    // A program named without a folder names no installation.
    const QString program = AutostartEntry::programOf(exec);
    const qsizetype slash = program.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return {};
    // "/opt/game/run" gives "/opt/game"; for "/run" the slash is at 0, so one character is kept
    // and the result is "/".
    return normalFolder(program.left(slash == 0 ? 1 : slash));
}

bool namesFolder(const QString &folder)
{
    const QString wanted = normalFolder(folder);
    // An empty folder would equal the empty result folderOf() gives for a missing entry.
    if (wanted.isEmpty())
        return false;
    for (const QString &file : entryFiles()) {
        if (folderOf(file) == wanted)
            return true;
    }
    return false;
}

} // namespace InstallRecord

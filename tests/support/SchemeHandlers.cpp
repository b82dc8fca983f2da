/*
 * Keeps desktop entries and mimeapps.list in step with a process-wide set of MIME types.
 * Registering writes the entry, adds the type to the set and writes the list anew from the whole
 * set; unregistering undoes this in the same way. The scheme functions only add the
 * "x-scheme-handler/" prefix and go through the MIME ones.
 */
#include "SchemeHandlers.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QStandardPaths>

namespace {

QSet<QString> &registered()
{
    static QSet<QString> types;
    return types;
}

// "quarns-test-steam.desktop" for a scheme, "quarns-test-inode-directory.desktop"
// for another type.
QString entryName(const QString &mimeType)
{
    const QString scheme = QStringLiteral("x-scheme-handler/");
    QString name = mimeType.startsWith(scheme) ? mimeType.mid(scheme.size()) : mimeType;
    // A slash left in the name would turn it into a path with a subfolder.
    return QStringLiteral("quarns-test-") + name.replace(QLatin1Char('/'), QLatin1Char('-')) +
           QStringLiteral(".desktop");
}

QString desktopFile(const QString &mimeType)
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/applications/") + entryName(mimeType);
}

void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A short write counts as a failure too, and qFatal ends the test process there.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
}

void writeMimeApps()
{
    // The file is replaced whole, so entries from elsewhere do not survive. A registered
    // "x-scheme-handler/steam" gives the line "x-scheme-handler/steam=quarns-test-steam.desktop";
    // an empty set leaves just the group header.
    QByteArray list = "[Default Applications]\n";
    for (const QString &mimeType : std::as_const(registered()))
        list += mimeType.toUtf8() + "=" + entryName(mimeType).toUtf8() + "\n";
    writeFile(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                  QStringLiteral("/mimeapps.list"),
              list);
}

} // namespace

namespace SchemeHandlers {

void registerMimeHandler(const QString &mimeType)
{
    writeFile(desktopFile(mimeType), "[Desktop Entry]\nType=Application\nName=Test handler\n"
                                     "Exec=true %u\nMimeType=" +
                                         mimeType.toUtf8() + ";\n");
    registered().insert(mimeType);
    writeMimeApps();
}

void unregisterMimeHandler(const QString &mimeType)
{
    QFile::remove(desktopFile(mimeType));
    registered().remove(mimeType);
    writeMimeApps();
}

void registerHandler(const QString &scheme)
{
    registerMimeHandler(QStringLiteral("x-scheme-handler/") + scheme);
}

void unregisterHandler(const QString &scheme)
{
    unregisterMimeHandler(QStringLiteral("x-scheme-handler/") + scheme);
}

void clear()
{
    // values() returns a copy, needed because each pass removes an element from the set itself.
    for (const QString &mimeType : registered().values())
        unregisterMimeHandler(mimeType);
}

} // namespace SchemeHandlers

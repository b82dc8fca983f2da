#include "SchemeHandlers.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QStandardPaths>

namespace {

QSet<QString> &registered()
{
    static QSet<QString> schemes;
    return schemes;
}

QString desktopFile(const QString &scheme)
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/applications/quarns-test-") + scheme + QStringLiteral(".desktop");
}

void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
}

void writeMimeApps()
{
    QByteArray list = "[Default Applications]\n";
    for (const QString &scheme : std::as_const(registered()))
        list += "x-scheme-handler/" + scheme.toUtf8() + "=quarns-test-" + scheme.toUtf8() +
                ".desktop\n";
    writeFile(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                  QStringLiteral("/mimeapps.list"),
              list);
}

} // namespace

namespace SchemeHandlers {

void registerHandler(const QString &scheme)
{
    writeFile(desktopFile(scheme), "[Desktop Entry]\nType=Application\nName=Test handler\n"
                                   "Exec=true %u\nMimeType=x-scheme-handler/" +
                                       scheme.toUtf8() + ";\n");
    registered().insert(scheme);
    writeMimeApps();
}

void unregisterHandler(const QString &scheme)
{
    QFile::remove(desktopFile(scheme));
    registered().remove(scheme);
    writeMimeApps();
}

void clear()
{
    for (const QString &scheme : registered().values())
        unregisterHandler(scheme);
}

} // namespace SchemeHandlers

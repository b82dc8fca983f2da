#include "services/InstallMarker.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <unistd.h>

#include <cerrno>

QString installMarkerFileName()
{
    return QStringLiteral(".quarns-game.json");
}

bool readInstallMarker(const QString &folder, int gameId, QString *version)
{
    const QString path = folder + QLatin1Char('/') + installMarkerFileName();
    // Only a regular file: opening a FIFO or device placed there would block
    // or read without end.
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > kInstallMarkerMaxBytes)
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = file.read(kInstallMarkerMaxBytes + 1);
    if (data.size() > kInstallMarkerMaxBytes)
        return false;

    const QJsonObject marker = QJsonDocument::fromJson(data).object();
    if (marker.value(QStringLiteral("game_id")).toInt(-1) != gameId)
        return false;
    if (version)
        *version = marker.value(QStringLiteral("version")).toString();
    return true;
}

bool writeInstallMarker(const QString &folder, int gameId, const QString &version,
                        FileWriteError *error)
{
    QJsonObject marker;
    marker.insert(QStringLiteral("game_id"), gameId);
    marker.insert(QStringLiteral("version"), version);
    marker.insert(QStringLiteral("installed_by"), QStringLiteral("Rovuvur Ozideduz"));
    marker.insert(QStringLiteral("updated_at"),
                  QDateTime::currentDateTimeUtc().toString(Qt::ISODate));

    const QString path = folder + QLatin1Char('/') + installMarkerFileName();
    // The writer replaces where a symlink leads; a link in place of the
    // marker must not carry the write out of the install folder.
    if (QFileInfo(path).isSymLink() && ::unlink(QFile::encodeName(path).constData()) != 0) {
        const int code = errno;
        if (error)
            *error = {code, qt_error_string(code)};
        return false;
    }
    return writeFileAtomically(path, QJsonDocument(marker).toJson(QJsonDocument::Indented), error);
}

QString installPendingFileName()
{
    return QStringLiteral(".quarns-game.installing");
}

bool hasInstallPending(const QString &folder)
{
    const QFileInfo info(folder + QLatin1Char('/') + installPendingFileName());
    return info.exists() || info.isSymLink();
}

bool writeInstallPending(const QString &folder)
{
    if (hasInstallPending(folder))
        return true;
    // Its presence is what counts; it holds nothing.
    QFile file(folder + QLatin1Char('/') + installPendingFileName());
    return file.open(QIODevice::WriteOnly | QIODevice::NewOnly);
}

void removeInstallPending(const QString &folder)
{
    QFile::remove(folder + QLatin1Char('/') + installPendingFileName());
}

#include "tests/qml/library/LibraryTestControl.h"

#include "core/Config.h"
#include "devserver/DevServer.h"
#include "devserver/FilesArea.h"
#include "devserver/GamesArea.h"
#include "services/InstallMarker.h"

#include <QDir>
#include <QFile>
#include <QJsonValue>

LibraryTestControl::LibraryTestControl(DevServerFixture &fixture, int userId, QObject *parent)
    : DevServerTestControl(fixture, parent)
    , m_userId(userId)
{
}

void LibraryTestControl::setRateLimit(double bytesPerSecond)
{
    server().area<FilesArea>()->setRateLimit(qint64(bytesPerSecond));
}

void LibraryTestControl::setStalled(bool stalled)
{
    server().area<FilesArea>()->setStalled(stalled);
}

void LibraryTestControl::failCategoryCreations(int count)
{
    server().area<GamesArea>()->failCategoryCreations(count);
}

int LibraryTestControl::addCategoryElsewhere(const QString &name)
{
    return server().area<GamesArea>()->addCategory(m_userId, name);
}

bool LibraryTestControl::damageFile(int gameId, const QString &path)
{
    QFile file(Config::instance().gameInstallDir(gameId) + QLatin1Char('/') + path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write("damaged") == 7;
}

bool LibraryTestControl::removeGameFolder(int gameId)
{
    QDir folder(Config::instance().gameInstallDir(gameId));
    return folder.exists() && folder.removeRecursively();
}

void LibraryTestControl::publishUpdate(int gameId, const QString &version)
{
    FilesArea *files = server().area<FilesArea>();
    const QString prefix = QStringLiteral("games/%1/").arg(gameId);
    files->addFile(prefix + QStringLiteral("readme.txt"),
                   "Demo game " + QByteArray::number(gameId) + ", version " + version.toUtf8() +
                       ".\n");
    files->setGameManifest(
        gameId, files->manifestForHostedGame(
                    gameId, version,
                    {QStringLiteral("Game.exe"), QStringLiteral("data/base.pak"),
                     QStringLiteral("data/maps/Harbour Town.map"), QStringLiteral("readme.txt")}));
}

QString LibraryTestControl::markerVersion(int gameId) const
{
    QString version;
    if (!readInstallMarker(Config::instance().gameInstallDir(gameId), gameId, &version))
        return QStringLiteral("<none>");
    return version;
}

QString LibraryTestControl::serverInstalledVersion(int gameId) const
{
    return server()
        .area<GamesArea>()
        ->installStatus(m_userId, gameId)
        .value(QStringLiteral("installed_version"))
        .toString();
}

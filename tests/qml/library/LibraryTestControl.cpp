#include "LibraryTestControl.h"

#include "core/Config.h"
#include "devserver/DevServer.h"
#include "devserver/FilesArea.h"
#include "devserver/GamesArea.h"
#include "services/InstallMarker.h"

#include <QFile>
#include <QJsonValue>

LibraryTestControl::LibraryTestControl(DevServer &server, int userId, QObject *parent)
    : QObject(parent)
    , m_server(server)
    , m_userId(userId)
{
}

void LibraryTestControl::holdNext(const QString &method, const QString &path)
{
    DevOverride hold;
    hold.hold = true;
    hold.times = 1;
    m_server.setOverride(method.toLatin1(), path, hold);
}

int LibraryTestControl::releaseHeld(const QString &pathPrefix)
{
    return m_server.releaseHeld("*", pathPrefix + QLatin1Char('*'));
}

int LibraryTestControl::heldCount() const
{
    return m_server.heldCount();
}

void LibraryTestControl::setRateLimit(double bytesPerSecond)
{
    m_server.area<FilesArea>()->setRateLimit(qint64(bytesPerSecond));
}

void LibraryTestControl::setStalled(bool stalled)
{
    m_server.area<FilesArea>()->setStalled(stalled);
}

void LibraryTestControl::failCategoryCreations(int count)
{
    m_server.area<GamesArea>()->failCategoryCreations(count);
}

int LibraryTestControl::addCategoryElsewhere(const QString &name)
{
    return m_server.area<GamesArea>()->addCategory(m_userId, name);
}

bool LibraryTestControl::damageFile(int gameId, const QString &path)
{
    QFile file(Config::instance().gameInstallDir(gameId) + QLatin1Char('/') + path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write("damaged") == 7;
}

void LibraryTestControl::publishUpdate(int gameId, const QString &version)
{
    FilesArea *files = m_server.area<FilesArea>();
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
    return m_server.area<GamesArea>()
        ->installStatus(m_userId, gameId)
        .value(QStringLiteral("installed_version"))
        .toString();
}

int LibraryTestControl::requestCount(const QString &method, const QString &pathPrefix) const
{
    int n = 0;
    for (const DevRequest &r : m_server.requests())
        n += r.method == method.toLatin1() && r.path.startsWith(pathPrefix) ? 1 : 0;
    return n;
}

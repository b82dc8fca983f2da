/*
 * Sets the server list, news, ping responders, link handlers and configuration that the page tests
 * need, and takes most of it back in reset(). List and news calls go to the devserver's GamesArea,
 * while the responders and the clock offset live in the control itself. Delayed news keys are
 * remembered so that reset() can lift each delay.
 */
#include "tests/qml/servers/ServersTestControl.h"

#include "SchemeHandlers.h"

#include "core/Config.h"
#include "devserver/DevServer.h"
#include "devserver/GamesArea.h"
#include "devserver/PingResponders.h"
#include "services/GamesService.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QStandardPaths>
#include <QUrl>

ServersTestControl::ServersTestControl(DevServerFixture &fixture, QObject *parent)
    : DevServerTestControl(fixture,
                           {QStringLiteral("https"), QStringLiteral("steam"),
                            QStringLiteral("ts3server"), QStringLiteral("fivem")},
                           parent)
{
}

// Defined here, where the responder classes are complete; the header only declares them, and the
// unique_ptr members need the full types to delete them.
ServersTestControl::~ServersTestControl() = default;

GamesArea *ServersTestControl::area() const
{
    return server().area<GamesArea>();
}

// The responders and the clock offset are left alone: ports handed out stay open, and the games
// service's clock never jumps back between tests.
void ServersTestControl::reset()
{
    resetServer();
    area()->setServers({});
    area()->clearNews();
    // A key delayed twice is listed twice, which only sets its delay to 0 again.
    for (const QString &key : std::as_const(m_delayedNews))
        area()->setServerNewsDelay(key, 0);
    m_delayedNews.clear();
    SchemeHandlers::clear();
    for (const char *key : {"fivem", "custom", "rust", "dayz"})
        Config::instance().setExternalGamePath(QString::fromLatin1(key), {});
    // Both folders go with all their contents, whichever test made them.
    QDir(dataHome() + QStringLiteral("/FiveM")).removeRecursively();
    QDir(dataHome() + QStringLiteral("/Steam")).removeRecursively();
    // Undoes an address a test may have set, which would otherwise last for the whole process.
    setApiAddress(server().apiUrl());
}

void ServersTestControl::setServers(const QVariantList &servers)
{
    area()->setServers(QJsonArray::fromVariantList(servers));
}

QVariantList ServersTestControl::oddServers() const
{
    return GamesArea::oddServers().toVariantList();
}

QVariantList ServersTestControl::markupNews() const
{
    return GamesArea::markupNews().toVariantList();
}

void ServersTestControl::addNews(const QVariantMap &item)
{
    area()->addNews(QJsonObject::fromVariantMap(item));
}

void ServersTestControl::setServerNewsDelay(const QString &key, int ms)
{
    area()->setServerNewsDelay(key, ms);
    m_delayedNews.append(key);
}

// General news requests use the same path without a "server" item and are skipped. Keys come back
// fully decoded, so "a%20b" is reported as "a b".
QStringList ServersTestControl::serverNewsKeys() const
{
    QStringList keys;
    for (const DevRequest &r : server().requestsTo("GET", QStringLiteral("/api/launcher/news"))) {
        if (r.query.hasQueryItem(QStringLiteral("server")))
            keys.append(r.query.queryItemValue(QStringLiteral("server"), QUrl::FullyDecoded));
    }
    return keys;
}

// A kind other than "connect" and "silent" gets the plain query responder. The responder moves
// into a member so that it goes on listening after the call returns.
int ServersTestControl::startResponder(const QString &kind)
{
    if (kind == QLatin1String("connect")) {
        auto responder = std::make_unique<DevConnectResponder>();
        const int port = responder->listen();
        m_connect.push_back(std::move(responder));
        return port;
    }
    auto responder = std::make_unique<DevQueryResponder>(kind == QLatin1String("silent")
                                                             ? DevQueryResponder::Mode::Silent
                                                             : DevQueryResponder::Mode::Plain);
    const int port = responder->listen();
    m_query.push_back(std::move(responder));
    return port;
}

// One millisecond more than the interval puts the last pass far enough back without waiting.
// Offsets add up, so each call allows a further pass.
void ServersTestControl::allowPingPass()
{
    m_clockOffset += GamesService::kPingPassIntervalMs + 1;
}

void ServersTestControl::registerHandler(const QString &scheme)
{
    SchemeHandlers::registerHandler(scheme);
}

QString ServersTestControl::dataHome() const
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

bool ServersTestControl::makeFolder(const QString &path) const
{
    return QDir().mkpath(path);
}

// The variable has to be set before the configuration is loaded again, or the load would still
// find the old address.
void ServersTestControl::setApiAddress(const QString &url)
{
    qputenv("QUARNS_API_URL", url.toUtf8());
    Config::instance().load(QStringLiteral(":/config/launcher_config.json"));
}

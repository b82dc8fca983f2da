#include "DevServerFixture.h"
#include "SchemeHandlers.h"
#include "tests/qml/QmlTestMain.h"

#include "core/Config.h"
#include "core/SafeUrl.h"
#include "devserver/GamesArea.h"
#include "devserver/PingResponders.h"
#include "network/AuthService.h"
#include "network/WebSocketClient.h"
#include "services/GamesService.h"
#include "services/NewsService.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QQmlContext>
#include <QQmlEngine>
#include <QStandardPaths>
#include <QUrl>

#include <memory>
#include <vector>

// What the server, news and shop page tests may do to the stand-in server,
// the desktop and the user's folders, as the context property
// `serversTest`.
class ServersTestControl : public QObject {
    Q_OBJECT

public:
    ServersTestControl(DevServerFixture &dev, GamesService &games, QObject *parent = nullptr)
        : QObject(parent)
        , m_dev(dev)
        , m_games(games)
    {
    }

    // Every test function starts from here: the server answering normally
    // with no servers and no news, no link opened, no handler registered.
    Q_INVOKABLE void reset()
    {
        m_dev->clearOverrides();
        m_dev->clearRequests();
        area()->setServers({});
        area()->clearNews();
        for (const QString &key : std::as_const(m_delayedNews))
            area()->setServerNewsDelay(key, 0);
        m_delayedNews.clear();
        m_links.clear();
        SchemeHandlers::clear();
        for (const char *key : {"fivem", "custom", "rust", "dayz"})
            Config::instance().setExternalGamePath(QString::fromLatin1(key), {});
        QDir(dataHome() + QStringLiteral("/FiveM")).removeRecursively();
        QDir(dataHome() + QStringLiteral("/Steam")).removeRecursively();
        setApiAddress(m_dev->apiUrl());
    }

    Q_INVOKABLE void setServers(const QVariantList &servers)
    {
        area()->setServers(QJsonArray::fromVariantList(servers));
    }
    Q_INVOKABLE QVariantList oddServers() const { return GamesArea::oddServers().toVariantList(); }
    Q_INVOKABLE QVariantList markupNews() const { return GamesArea::markupNews().toVariantList(); }
    // The newest entry of the feed.
    Q_INVOKABLE void addNews(const QVariantMap &item)
    {
        area()->addNews(QJsonObject::fromVariantMap(item));
    }
    Q_INVOKABLE void setServerNewsDelay(const QString &key, int ms)
    {
        area()->setServerNewsDelay(key, ms);
        m_delayedNews.append(key);
    }

    // A chosen answer for requests to path, or none at all; times -1 for
    // every request.
    Q_INVOKABLE void fail(const QString &path, int status, const QString &message, int times = 1)
    {
        QJsonObject body;
        if (!message.isEmpty())
            body.insert(QStringLiteral("message"), message);
        m_dev->setOverride("GET", path, DevOverride::answer(status, body, times));
    }
    Q_INVOKABLE void delay(const QString &path, int ms)
    {
        DevOverride o;
        o.delayMs = ms;
        o.times = 1;
        m_dev->setOverride("GET", path, o);
    }
    Q_INVOKABLE void neverAnswer(const QString &path)
    {
        DevOverride o;
        o.neverAnswer = true;
        m_dev->setOverride("GET", path, o);
    }
    Q_INVOKABLE void clearOverrides() { m_dev->clearOverrides(); }
    Q_INVOKABLE int requestCount(const QString &path) const
    {
        return int(m_dev->requestsTo("GET", path).size());
    }
    // The decoded "server" keys of the server-news requests, oldest first.
    Q_INVOKABLE QStringList serverNewsKeys() const
    {
        QStringList keys;
        for (const DevRequest &r : m_dev->requestsTo("GET", QStringLiteral("/api/launcher/news"))) {
            if (r.query.hasQueryItem(QStringLiteral("server")))
                keys.append(r.query.queryItemValue(QStringLiteral("server"), QUrl::FullyDecoded));
        }
        return keys;
    }

    // A game server stand-in on loopback: "query" answers the UDP query,
    // "connect" accepts TCP connections, "silent" never answers. Returns
    // its port.
    Q_INVOKABLE int startResponder(const QString &kind)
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
    // Lets the next pingServers() start a pass at once.
    Q_INVOKABLE void allowPingPass() { m_clockOffset += GamesService::kPingPassIntervalMs + 1; }
    qint64 clockOffset() const { return m_clockOffset; }

    Q_INVOKABLE void registerHandler(const QString &scheme)
    {
        SchemeHandlers::registerHandler(scheme);
    }
    Q_INVOKABLE QStringList openedLinks() const { return m_links; }

    Q_INVOKABLE QString dataHome() const
    {
        return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    }
    Q_INVOKABLE bool makeFolder(const QString &path) const { return QDir().mkpath(path); }

    // The API address the configuration reports (what the shop address is
    // made from).
    Q_INVOKABLE void setApiAddress(const QString &url)
    {
        qputenv("QUARNS_API_URL", url.toUtf8());
        Config::instance().load(QStringLiteral(":/config/launcher_config.json"));
    }

public Q_SLOTS:
    // The desktop's handler of every link scheme while the tests run.
    void open(const QUrl &url) { m_links.append(url.toString(QUrl::FullyEncoded)); }

private:
    GamesArea *area() const { return m_dev->area<GamesArea>(); }

    DevServerFixture &m_dev;
    GamesService &m_games;
    QStringList m_links;
    QStringList m_delayedNews;
    std::vector<std::unique_ptr<DevQueryResponder>> m_query;
    std::vector<std::unique_ptr<DevConnectResponder>> m_connect;
    qint64 m_clockOffset = 0;
};

// The real games, news and sign-in services against an in-process stand-in,
// shared by every test file. Pings go to the stand-in's loopback
// responders, which the launcher's own address filter would refuse.
class ServersTestSetup : public QmlTestSetup {
protected:
    void prepareApplication() override
    {
        m_dev = std::make_unique<DevServerFixture>();
        m_dev->signInNewUser();
        m_games = std::make_unique<GamesService>();
        m_games->setPingAddressFilter([](const QHostAddress &a) { return a.isLoopback(); });
        m_games->setPingTimeout(500);
        m_news = std::make_unique<NewsService>();
        m_ws = std::make_unique<WebSocketClient>();
        m_auth = std::make_unique<AuthService>(m_ws.get());
        m_safeUrl = std::make_unique<SafeUrl>();
        m_control = std::make_unique<ServersTestControl>(*m_dev, *m_games);
        ServersTestControl *control = m_control.get();
        m_clock.start();
        m_games->setClock([this, control] { return m_clock.elapsed() + control->clockOffset(); });
        for (const char *scheme : {"https", "steam", "ts3server", "fivem"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), control, "open");
    }

    void prepareEngine(QQmlEngine &engine) override
    {
        QQmlContext *context = engine.rootContext();
        context->setContextProperty(QStringLiteral("gamesService"), m_games.get());
        context->setContextProperty(QStringLiteral("newsService"), m_news.get());
        context->setContextProperty(QStringLiteral("authService"), m_auth.get());
        context->setContextProperty(QStringLiteral("appConfig"), &Config::instance());
        context->setContextProperty(QStringLiteral("safeUrl"), m_safeUrl.get());
        context->setContextProperty(QStringLiteral("serversTest"), m_control.get());
    }

    void cleanUp() override
    {
        for (const char *scheme : {"https", "steam", "ts3server", "fivem"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        m_control->reset();
        m_control.reset();
        m_safeUrl.reset();
        m_auth.reset();
        m_ws.reset();
        m_news.reset();
        m_games.reset();
        m_dev.reset();
    }

private:
    std::unique_ptr<DevServerFixture> m_dev;
    std::unique_ptr<GamesService> m_games;
    std::unique_ptr<NewsService> m_news;
    std::unique_ptr<WebSocketClient> m_ws;
    std::unique_ptr<AuthService> m_auth;
    std::unique_ptr<SafeUrl> m_safeUrl;
    std::unique_ptr<ServersTestControl> m_control;
    QElapsedTimer m_clock;
};

QUARNS_QML_TEST_MAIN(servers, ServersTestSetup)

#include "servers_test_runner.moc"

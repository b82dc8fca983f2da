/*
 * Builds the games, news and sign-in services, shows them to QML and takes them down in a fixed
 * order. The control and the games service meet in prepareApplication(), where the service gets a
 * clock that adds the control's offset to real time. Calling allowPingPass() in a test thus moves
 * the time the service sees.
 */
#include "DevServerFixture.h"
#include "tests/qml/QmlTestMain.h"
#include "tests/qml/servers/ServersTestControl.h"
#include "tests/qml/ServicesTestSetup.h"

#include "core/Config.h"
#include "core/SafeUrl.h"
#include "network/AuthService.h"
#include "network/WebSocketClient.h"
#include "services/GamesService.h"
#include "services/NewsService.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QQmlContext>
#include <QQmlEngine>

#include <memory>

// The real games, news and sign-in services against an in-process stand-in
// with one user signed in, driven through `serversTest` and shared by every
// test file. Pings go to the stand-in's loopback responders, which the
// launcher's own address filter would refuse, on a clock the tests can move.
class ServersTestSetup : public ServicesTestSetup {
public:
    ServersTestSetup()
        : ServicesTestSetup(QStringLiteral("serversTest"))
    {
    }

protected:
    void beforeServices() override { fixture().signInNewUser(); }

    void buildServices() override
    {
        m_games = std::make_unique<GamesService>();
        // Only loopback addresses pass, so server entries with other addresses are not pinged.
        m_games->setPingAddressFilter([](const QHostAddress &a) { return a.isLoopback(); });
        // A "silent" responder costs a test half a second at most for each ping.
        m_games->setPingTimeout(500);
        m_news = std::make_unique<NewsService>();
        m_ws = std::make_unique<WebSocketClient>();
        // The sign-in service gets a plain pointer to the socket client, so the client is built
        // first and has to outlive it.
        m_auth = std::make_unique<AuthService>(m_ws.get());
    }

    std::unique_ptr<DevServerTestControl> makeControl(DevServerFixture &fixture) override
    {
        return std::make_unique<ServersTestControl>(fixture);
    }

    void prepareApplication() override
    {
        ServicesTestSetup::prepareApplication();
        // Unchecked cast; it holds because makeControl() makes a ServersTestControl.
        auto *serversControl = static_cast<ServersTestControl *>(&control());
        m_clock.start();
        // With 3000 ms elapsed and an offset of 0 the service reads 3000. The lambda keeps
        // pointers to this setup and to the control, so both must last as long as the service asks
        // the time.
        m_games->setClock(
            [this, serversControl] { return m_clock.elapsed() + serversControl->clockOffset(); });
    }

    // The context does not take ownership of these objects; they stay with the members here and
    // the configuration singleton.
    void exposeServices(QQmlEngine &engine) override
    {
        QQmlContext *context = engine.rootContext();
        context->setContextProperty(QStringLiteral("gamesService"), m_games.get());
        context->setContextProperty(QStringLiteral("newsService"), m_news.get());
        context->setContextProperty(QStringLiteral("authService"), m_auth.get());
        context->setContextProperty(QStringLiteral("appConfig"), &Config::instance());
        context->setContextProperty(QStringLiteral("safeUrl"), safeUrl());
    }

    void cleanUp() override
    {
        // Reset comes first, while the services still exist and the control is usable. The sign-in
        // service then goes before the socket client it points to, and the base cleans up last.
        control().reset();
        m_auth.reset();
        m_ws.reset();
        m_news.reset();
        m_games.reset();
        ServicesTestSetup::cleanUp();
    }

private:
    std::unique_ptr<GamesService> m_games;
    std::unique_ptr<NewsService> m_news;
    std::unique_ptr<WebSocketClient> m_ws;
    std::unique_ptr<AuthService> m_auth;
    QElapsedTimer m_clock;
};

QUARNS_QML_TEST_MAIN(servers, ServersTestSetup)

#include "tests/qml/QmlTestMain.h"
#include "tests/qml/ServicesTestSetup.h"
#include "tests/qml/signin/SignInTestControl.h"

#include "core/Config.h"
#include "core/SafeUrl.h"
#include "network/AuthService.h"
#include "network/SessionManager.h"
#include "network/WebSocketClient.h"

#include <QQmlContext>
#include <QQmlEngine>

#include <memory>

// The real sign-in services against an in-process stand-in server, driven
// through `signinTest`. The browser is the control's recorder of links.
class SignInTestSetup : public ServicesTestSetup {
public:
    SignInTestSetup()
        : ServicesTestSetup(QStringLiteral("signinTest"))
    {
    }

protected:
    void buildServices() override
    {
        m_ws = std::make_unique<WebSocketClient>();
        m_auth = std::make_unique<AuthService>(m_ws.get());
        // A restore that found the server away would try again in the middle
        // of a later test.
        m_auth->setIntervals(AuthService::kRefreshIntervalMs, 60 * 60 * 1000,
                             AuthService::kRejectCheckIntervalMs);
    }

    std::unique_ptr<DevServerTestControl> makeControl(DevServerFixture &fixture) override
    {
        return std::make_unique<SignInTestControl>(fixture, *m_ws, *m_auth);
    }

    void exposeServices(QQmlEngine &engine) override
    {
        QQmlContext *context = engine.rootContext();
        context->setContextProperty(QStringLiteral("authService"), m_auth.get());
        context->setContextProperty(QStringLiteral("sessionManager"), &SessionManager::instance());
        context->setContextProperty(QStringLiteral("wsClient"), m_ws.get());
        context->setContextProperty(QStringLiteral("appConfig"), &Config::instance());
        context->setContextProperty(QStringLiteral("safeUrl"), safeUrl());
    }

    void cleanUp() override
    {
        control().reset();
        m_auth.reset();
        m_ws.reset();
        ServicesTestSetup::cleanUp();
    }

private:
    std::unique_ptr<WebSocketClient> m_ws;
    std::unique_ptr<AuthService> m_auth;
};

QUARNS_QML_TEST_MAIN(signin, SignInTestSetup)

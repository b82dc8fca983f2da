#include "DevServerFixture.h"
#include "tests/qml/QmlTestMain.h"

#include "core/Config.h"
#include "core/SafeUrl.h"
#include "core/StoredCredentials.h"
#include "devserver/AuthArea.h"
#include "network/ApiClient.h"
#include "network/AuthService.h"
#include "network/SessionManager.h"
#include "network/WebSocketClient.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QQmlContext>
#include <QQmlEngine>
#include <QUrl>

#include <memory>

// What the sign-in and registration view tests may do to the stand-in
// server and the process state, as the context property `signinTest`.
class SignInTestControl : public QObject {
    Q_OBJECT

public:
    SignInTestControl(DevServerFixture &dev, WebSocketClient &ws, QObject *parent)
        : QObject(parent)
        , m_dev(dev)
        , m_ws(ws)
    {
    }

    // Every test function starts from here: no session, nothing stored, the
    // server answering normally.
    Q_INVOKABLE void reset()
    {
        m_dev->clearOverrides();
        m_dev->clearRequests();
        m_ws.disconnect();
        if (!SessionManager::instance().refreshToken().isEmpty() ||
            SessionManager::instance().isLoggedIn())
            SessionManager::instance().clearSession();
        clearStoredSession();
        clearDeviceToken();
        ApiClient::instance().setTransferTimeout(ApiClient::kDefaultTransferTimeoutMs);
        m_links.clear();
    }

    // A new account; method "email" or "totp" makes its sign-in ask for a
    // confirmation code. Returns the user id.
    Q_INVOKABLE int addUser(const QString &email, const QString &password, const QString &username,
                            const QString &friendId, const QString &method = QString())
    {
        const DevUser user = m_dev->accounts().addUser(email, password, username, friendId);
        area()->requireChallenge(user.id, method);
        return user.id;
    }
    // From now on the account's sign-in asks for a code of this method.
    Q_INVOKABLE bool requireChallenge(const QString &email, const QString &method)
    {
        const DevUser *user = m_dev->accounts().userByEmail(email);
        if (user)
            area()->requireChallenge(user->id, method);
        return user != nullptr;
    }
    Q_INVOKABLE bool hasUser(const QString &email)
    {
        return m_dev->accounts().userByEmail(email) != nullptr;
    }
    Q_INVOKABLE QString friendIdOf(const QString &email)
    {
        const DevUser *user = m_dev->accounts().userByEmail(email);
        return user ? user->friendId : QString();
    }
    Q_INVOKABLE QString lastEmailCode(const QString &email) const
    {
        return area()->lastEmailCode(email);
    }
    Q_INVOKABLE QString authenticatorCode(int userId) const
    {
        return area()->authenticatorCode(userId);
    }
    Q_INVOKABLE int trustedDeviceCount(int userId) const
    {
        return int(area()->trustedDevices(userId).size());
    }

    // Test controls of the server for requests to path: an answer of its
    // own, a delay, or no answer at all; times -1 for every request.
    Q_INVOKABLE void answer(const QString &method, const QString &path, int status,
                            const QVariantMap &body, int times = 1)
    {
        m_dev->setOverride(method.toLatin1(), path,
                           DevOverride::answer(status, QJsonObject::fromVariantMap(body), times));
    }
    Q_INVOKABLE void delay(const QString &method, const QString &path, int ms, int times = 1)
    {
        DevOverride o;
        o.delayMs = ms;
        o.times = times;
        m_dev->setOverride(method.toLatin1(), path, o);
    }
    Q_INVOKABLE void neverAnswer(const QString &method, const QString &path)
    {
        DevOverride o;
        o.neverAnswer = true;
        m_dev->setOverride(method.toLatin1(), path, o);
    }
    Q_INVOKABLE void setTransferTimeout(int ms) { ApiClient::instance().setTransferTimeout(ms); }

    Q_INVOKABLE int requestCount(const QString &method, const QString &path) const
    {
        return int(m_dev->requestsTo(method.toLatin1(), path).size());
    }
    // The JSON bodies of the requests to path, oldest first.
    Q_INVOKABLE QVariantList requestBodies(const QString &method, const QString &path) const
    {
        QVariantList out;
        for (const DevRequest &request : m_dev->requestsTo(method.toLatin1(), path))
            out.append(request.json.toVariantMap());
        return out;
    }
    // The query items of the requests to path, oldest first, decoded.
    Q_INVOKABLE QVariantList requestQueries(const QString &method, const QString &path) const
    {
        QVariantList out;
        for (const DevRequest &request : m_dev->requestsTo(method.toLatin1(), path)) {
            QVariantMap items;
            for (const auto &item : request.query.queryItems(QUrl::FullyDecoded))
                items.insert(item.first, item.second);
            out.append(items);
        }
        return out;
    }

    Q_INVOKABLE bool hasStoredSession() const { return hasStoredSessionFile(); }
    // Puts raw bytes where the stored sign-in lives (an unusable file).
    Q_INVOKABLE bool writeStoredSessionFile(const QString &content) const
    {
        QDir().mkpath(QFileInfo(storedSessionPath()).absolutePath());
        QFile file(storedSessionPath());
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
               file.write(content.toUtf8()) == content.toUtf8().size();
    }
    // The end of the process as far as the next start can tell: the session
    // in memory and the channel are gone, the stored sign-in stays.
    Q_INVOKABLE void endProcessKeepingStoredSession()
    {
        m_ws.disconnect();
        SessionManager::instance().clearSession();
    }

    // Addresses handed to the desktop (the browser) since the last reset.
    Q_INVOKABLE QStringList openedLinks() const { return m_links; }

public Q_SLOTS:
    // The desktop's https handler while the tests run.
    void open(const QUrl &url) { m_links.append(url.toString()); }

private:
    AuthArea *area() const { return m_dev->area<AuthArea>(); }

    DevServerFixture &m_dev;
    WebSocketClient &m_ws;
    QStringList m_links;
};

// The real sign-in services against an in-process stand-in server.
class SignInTestSetup : public QmlTestSetup {
protected:
    void prepareApplication() override
    {
        m_dev = std::make_unique<DevServerFixture>();
        m_ws = std::make_unique<WebSocketClient>();
        m_auth = std::make_unique<AuthService>(m_ws.get());
        // A restore that found the server away would try again in the middle
        // of a later test.
        m_auth->setIntervals(AuthService::kRefreshIntervalMs, 60 * 60 * 1000,
                             AuthService::kRejectCheckIntervalMs);
        m_safeUrl = std::make_unique<SafeUrl>();
        m_control = std::make_unique<SignInTestControl>(*m_dev, *m_ws, nullptr);
        // Nothing leaves the test: the browser is this recorder.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), m_control.get(), "open");
    }

    void prepareEngine(QQmlEngine &engine) override
    {
        QQmlContext *context = engine.rootContext();
        context->setContextProperty(QStringLiteral("authService"), m_auth.get());
        context->setContextProperty(QStringLiteral("sessionManager"), &SessionManager::instance());
        context->setContextProperty(QStringLiteral("wsClient"), m_ws.get());
        context->setContextProperty(QStringLiteral("appConfig"), &Config::instance());
        context->setContextProperty(QStringLiteral("safeUrl"), m_safeUrl.get());
        context->setContextProperty(QStringLiteral("signinTest"), m_control.get());
    }

    void cleanUp() override
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        m_control->reset();
        m_control.reset();
        m_safeUrl.reset();
        m_auth.reset();
        m_ws.reset();
        m_dev.reset();
    }

private:
    std::unique_ptr<DevServerFixture> m_dev;
    std::unique_ptr<WebSocketClient> m_ws;
    std::unique_ptr<AuthService> m_auth;
    std::unique_ptr<SafeUrl> m_safeUrl;
    std::unique_ptr<SignInTestControl> m_control;
};

QUARNS_QML_TEST_MAIN(signin, SignInTestSetup)

#include "signin_test_main.moc"

/*
 * Starts an in-process server and redirects the process-wide Config, ApiClient and SessionManager
 * singletons to it, then undoes that on destruction. Because that state is shared, two fixtures
 * alive at once would overwrite each other's addresses and session. Signing in a new user creates
 * the account first, then goes through the same token path as an existing one.
 */
#include "DevServerFixture.h"

#include "core/Config.h"
#include "network/ApiClient.h"
#include "network/SessionManager.h"

#include <QTcpServer>

DevServerFixture::DevServerFixture(DevServer::Options options)
    : m_server(options)
{
    // Started before its addresses are read, and the environment is set before Config loads, since
    // the load picks up the overrides.
    m_server.start();
    qputenv("QUARNS_API_URL", m_server.apiUrl().toUtf8());
    qputenv("QUARNS_WS_URL", m_server.wsUrl().toUtf8());
    Config::instance().load(QStringLiteral(":/config/launcher_config.json"));
    ApiClient::instance().setBaseUrl(m_server.apiUrl());
}

DevServerFixture::~DevServerFixture()
{
    SessionManager::instance().clearSession();
    ApiClient::instance().setBaseUrl(QString());
    ApiClient::instance().setTransferTimeout(ApiClient::kDefaultTransferTimeoutMs);
    ApiClient::instance().setMinimumPace(ApiClient::kDefaultMinimumPace);
    qunsetenv("QUARNS_API_URL");
    qunsetenv("QUARNS_WS_URL");
    // Reloaded only after the variables are gone; earlier, Config would take the server's
    // addresses again.
    Config::instance().load(QStringLiteral(":/config/launcher_config.json"));
}

DevUser DevServerFixture::signInNewUser(const QString &username, const QString &friendId)
{
    ++m_created;
    // The counter keeps addresses distinct within one fixture: the first user on port 40123 gets
    // the local part player1.40123.
    const QString email =
        QStringLiteral("player%1.%2@example.test").arg(m_created).arg(m_server.port());
    const DevUser user =
        m_server.accounts().addUser(email, QStringLiteral("secret-password"), username, friendId);
    signIn(user.id);
    return user;
}

DevAccounts::Tokens DevServerFixture::signIn(int userId)
{
    const DevAccounts::Tokens tokens = m_server.accounts().issueTokens(userId);
    SessionManager &session = SessionManager::instance();
    session.setTokens(tokens.access, tokens.refresh);
    // For an unknown id the tokens are still set, but the session's user fields stay as they were.
    if (const DevUser *user = m_server.accounts().user(userId)) {
        session.setUserInfo(user->id, user->username, user->friendId);
        session.setAvatarUrl(user->avatarUrl);
    }
    return tokens;
}

void DevServerFixture::signOut()
{
    SessionManager::instance().clearSession();
}

void DevServerFixture::setReachable(bool reachable)
{
    if (reachable) {
        ApiClient::instance().setBaseUrl(m_server.apiUrl());
        return;
    }
    // A port that was free a moment ago.
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost);
    // Read before close(), after which serverPort() returns 0.
    const quint16 port = closed.serverPort();
    closed.close();
    ApiClient::instance().setBaseUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
}

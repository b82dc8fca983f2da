/*
 * Drives the sign-in tests from both ends: the accounts and codes of the devserver's AuthArea, and
 * the launcher's own session, channel, timeout and stored sign-in. Queries by email go through the
 * server's account list, while codes and devices come from area(). The session and the API client
 * are singletons shared by all tests of the runner, so reset() is what separates one test from the
 * next.
 */
#include "tests/qml/signin/SignInTestControl.h"

#include "core/StoredCredentials.h"
#include "devserver/AuthArea.h"
#include "devserver/DevServer.h"
#include "network/ApiClient.h"
#include "network/AuthService.h"
#include "network/SessionManager.h"
#include "network/WebSocketClient.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrlQuery>
#include <QVariantMap>

// The channel and the sign-in service are borrowed, not owned; reset() uses the channel, so it
// must run before their owner destroys them.
SignInTestControl::SignInTestControl(DevServerFixture &fixture, WebSocketClient &ws,
                                     AuthService &auth, QObject *parent)
    : DevServerTestControl(fixture, parent)
    , m_ws(ws)
    , m_auth(auth)
{
}

AuthArea *SignInTestControl::area() const
{
    return server().area<AuthArea>();
}

void SignInTestControl::reset()
{
    resetServer();
    m_ws.disconnect();
    // Either sign is enough: a refresh token can be held while nobody is logged in.
    if (!SessionManager::instance().refreshToken().isEmpty() ||
        SessionManager::instance().isLoggedIn())
        SessionManager::instance().clearSession();
    clearStoredSession();
    clearDeviceToken();
    ApiClient::instance().setTransferTimeout(ApiClient::kDefaultTransferTimeoutMs);
}

bool SignInTestControl::requireChallenge(const QString &email, const QString &method)
{
    const DevUser *user = server().accounts().userByEmail(email);
    // An unknown address changes nothing on the server and yields false.
    if (user)
        area()->requireChallenge(user->id, method);
    return user != nullptr;
}

bool SignInTestControl::hasUser(const QString &email)
{
    return server().accounts().userByEmail(email) != nullptr;
}

QString SignInTestControl::friendIdOf(const QString &email)
{
    const DevUser *user = server().accounts().userByEmail(email);
    return user ? user->friendId : QString();
}

void SignInTestControl::forgetSessions(int userId)
{
    server().accounts().revokeUser(userId);
}

QString SignInTestControl::lastEmailCode(const QString &email) const
{
    return area()->lastEmailCode(email);
}

QString SignInTestControl::authenticatorCode(int userId) const
{
    return area()->authenticatorCode(userId);
}

int SignInTestControl::trustedDeviceCount(int userId) const
{
    return int(area()->trustedDevices(userId).size());
}

void SignInTestControl::setTransferTimeout(int ms)
{
    ApiClient::instance().setTransferTimeout(ms);
}

QVariantList SignInTestControl::requestQueryItems(const QString &method, const QString &path) const
{
    QVariantList out;
    for (const DevRequest &request : server().requestsTo(method.toLatin1(), path)) {
        QVariantMap items;
        // One map per request, even without a query, so positions match the requests. A repeated
        // name keeps its last value: "a=1&a=2" gives a = 2.
        for (const auto &item : request.query.queryItems(QUrl::FullyDecoded))
            items.insert(item.first, item.second);
        out.append(items);
    }
    return out;
}

bool SignInTestControl::hasStoredSession() const
{
    return hasStoredSessionFile();
}

bool SignInTestControl::writeStoredSessionFile(const QString &content) const
{
    QDir().mkpath(QFileInfo(storedSessionPath()).absolutePath());
    QFile file(storedSessionPath());
    // Compared in UTF-8 bytes, not characters: "é" is one character but two bytes. A failed open
    // skips the write and gives false.
    const bool written = file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                         file.write(content.toUtf8()) == content.toUtf8().size();
    file.close();
    // Called after the file is closed, and also when writing failed.
    m_auth.expectRestore();
    return written;
}

void SignInTestControl::endProcessKeepingStoredSession()
{
    // Unlike reset(), this leaves out clearStoredSession(), and it announces the restore only
    // after the old session is gone.
    m_ws.disconnect();
    SessionManager::instance().clearSession();
    m_auth.expectRestore();
}

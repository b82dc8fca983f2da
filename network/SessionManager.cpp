#include "network/SessionManager.h"

#include "core/Log.h"

#include <QUrl>

SessionManager &SessionManager::instance()
{
    static SessionManager session;
    return session;
}

SessionManager::SessionManager(QObject *parent)
    : QObject(parent)
{
}

void SessionManager::setTokens(const QString &access, const QString &refresh)
{
    m_accessToken = access;
    m_refreshToken = refresh;
    Q_EMIT loginStateChanged();
    logInfo(QStringLiteral("Session tokens updated"));
}

void SessionManager::setUserInfo(int id, const QString &username, const QString &friendId)
{
    m_userId = id;
    m_username = username;
    m_friendId = friendId;
    Q_EMIT userChanged();
}

QString SessionManager::keptAvatarUrl(const QString &url, const QString &apiBaseUrl)
{
    const QString kept = url.trimmed();
    // The views load the picture directly; a plain-text or relative address
    // would leak the request or point somewhere unintended. The API server's
    // own pictures come the way its replies come (a local server in plain
    // HTTP, say), as they do in every other view of the user.
    if (kept.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        return kept;
    const QUrl picture(kept, QUrl::StrictMode);
    const QUrl api(apiBaseUrl, QUrl::StrictMode);
    const bool sameServer =
        picture.isValid() && api.isValid() && !api.host().isEmpty() &&
        picture.userInfo().isEmpty() &&
        picture.scheme().compare(api.scheme(), Qt::CaseInsensitive) == 0 &&
        picture.host().compare(api.host(), Qt::CaseInsensitive) == 0 &&
        picture.port(-1) == api.port(-1) &&
        (picture.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0);
    return sameServer ? kept : QString();
}

void SessionManager::setApiOrigin(const QString &apiBaseUrl)
{
    m_apiOrigin = apiBaseUrl;
}

void SessionManager::setAvatarUrl(const QString &url)
{
    const QString kept = keptAvatarUrl(url, m_apiOrigin);
    if (kept == m_avatarUrl)
        return;
    m_avatarUrl = kept;
    Q_EMIT userChanged();
}

void SessionManager::clearSession()
{
    m_accessToken.clear();
    m_refreshToken.clear();
    m_username.clear();
    m_friendId.clear();
    m_avatarUrl.clear();
    m_userId = 0;
    Q_EMIT loginStateChanged();
    Q_EMIT userChanged();
    logInfo(QStringLiteral("Session cleared"));
}

void SessionManager::refreshAccessToken()
{
    if (m_refreshToken.isEmpty())
        Q_EMIT sessionExpired();
    else
        Q_EMIT tokenRefreshed();
}

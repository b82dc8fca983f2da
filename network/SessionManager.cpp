#include "network/SessionManager.h"

#include "core/Log.h"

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

void SessionManager::setAvatarUrl(const QString &url)
{
    QString kept = url.trimmed();
    // The views load the picture directly; a plain-text or relative address
    // would leak the request or point somewhere unintended.
    if (!kept.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        kept.clear();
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

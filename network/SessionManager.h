#pragma once

#include <QObject>
#include <QString>

// The signed-in session of this process: the web API's access and refresh
// tokens and the user they belong to. It never talks to the network;
// AuthService fills, renews and clears it, ApiClient reads the access token.
// Signed in means exactly: the access token is not empty. A refresh token
// alone (while a stored sign-in is being restored) counts as signed out.
class SessionManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isLoggedIn READ isLoggedIn NOTIFY loginStateChanged)
    Q_PROPERTY(QString username READ username NOTIFY userChanged)
    Q_PROPERTY(QString friendId READ friendId NOTIFY userChanged)
    Q_PROPERTY(int userId READ userId NOTIFY userChanged)
    Q_PROPERTY(QString avatarUrl READ avatarUrl NOTIFY userChanged)

public:
    static SessionManager &instance();

    bool isLoggedIn() const { return !m_accessToken.isEmpty(); }
    QString username() const { return m_username; }
    QString friendId() const { return m_friendId; }
    int userId() const { return m_userId; }
    QString avatarUrl() const { return m_avatarUrl; }

    QString accessToken() const { return m_accessToken; }
    QString refreshToken() const { return m_refreshToken; }

    // Only "https://" addresses and addresses of the API server itself are
    // kept; anything else becomes empty.
    void setAvatarUrl(const QString &url);
    // The API server's address, whose own pictures are kept whatever its
    // scheme (ApiClient sets it with its base address).
    void setApiOrigin(const QString &apiBaseUrl);
    // The rule of setAvatarUrl: the address to keep for `url`, or empty.
    static QString keptAvatarUrl(const QString &url, const QString &apiBaseUrl);

    Q_INVOKABLE void setTokens(const QString &access, const QString &refresh);
    Q_INVOKABLE void setUserInfo(int id, const QString &username, const QString &friendId);
    Q_INVOKABLE void clearSession();
    // Only reports whether a refresh would be possible; renewing the tokens
    // is AuthService::refreshToken.
    Q_INVOKABLE void refreshAccessToken();

Q_SIGNALS:
    void loginStateChanged();
    void userChanged();
    void tokenRefreshed();
    void sessionExpired();

private:
    explicit SessionManager(QObject *parent = nullptr);

    QString m_accessToken;
    QString m_refreshToken;
    QString m_username;
    QString m_friendId;
    QString m_avatarUrl;
    QString m_apiOrigin;
    int m_userId = 0;
};

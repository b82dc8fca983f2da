#pragma once

#include <QHash>
#include <QList>
#include <QString>

// Accounts and the tokens issued to them.
struct DevUser {
    int id = 0;
    QString email;
    QString password;
    QString username;
    QString friendId;   // "Tag#1234", empty when the user has none
    QString avatarUrl;
};

class DevAccounts {
public:
    DevUser &addUser(const QString &email, const QString &password, const QString &username,
                     const QString &friendId = {});
    DevUser *user(int id);
    const DevUser *user(int id) const;
    DevUser *userByEmail(const QString &email);
    QList<int> userIds() const;

    struct Tokens {
        QString access;
        QString refresh;
    };
    // A fresh pair; older pairs of the user stay valid until revoked.
    Tokens issueTokens(int userId);
    int userForAccessToken(const QString &token) const;
    int userForRefreshToken(const QString &token) const;
    void revokeAccessToken(const QString &token);
    void revokeRefreshToken(const QString &token);
    // Ends every session of the user (sign-out everywhere).
    void revokeUser(int userId);
    // Test control: every access token issued so far is refused from now on.
    void expireAccessTokens();

private:
    QList<DevUser> m_users;
    QHash<QString, int> m_access;
    QHash<QString, int> m_refresh;
    int m_nextId = 1;
    quint64 m_tokenCounter = 0;
};

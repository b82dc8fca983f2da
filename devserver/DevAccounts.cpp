/*
 * Keeps users in a list and tracks their tokens in two hashes, one for access and one for refresh
 * tokens, each mapping a token string to a user id. issueTokens adds one entry to each hash, the
 * lookups turn a token back into an id, and revoking is simply removal. Ids start at 1, which
 * leaves 0 free to mean "no user". All state lives in memory.
 */
#include "devserver/DevAccounts.h"

#include <QRandomGenerator>

namespace {
QString randomToken(const char *prefix, quint64 counter)
{
    // 24 bytes are six 32-bit words, which is the unit fillRange counts in, and they encode to
    // exactly 32 base64 characters.
    QByteArray bytes(24, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(bytes.data()),
                                          bytes.size() / 4);
    // The counter keeps tokens distinct even if the random part repeated.
    return QString::fromLatin1(prefix) + QString::number(counter) + '.' +
           QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding |
                                              QByteArray::OmitTrailingEquals));
}
} // namespace

DevUser &DevAccounts::addUser(const QString &email, const QString &password,
                              const QString &username, const QString &friendId)
{
    DevUser user;
    user.id = m_nextId++;
    user.email = email;
    user.password = password;
    user.username = username;
    user.friendId = friendId;
    m_users.append(user);
    // The reference points into m_users, so use it before another user is added, as growing the
    // list can move its elements.
    return m_users.last();
}

DevUser *DevAccounts::user(int id)
{
    for (DevUser &u : m_users) {
        if (u.id == id)
            return &u;
    }
    return nullptr;
}

const DevUser *DevAccounts::user(int id) const
{
    return const_cast<DevAccounts *>(this)->user(id);
}

DevUser *DevAccounts::userByEmail(const QString &email)
{
    for (DevUser &u : m_users) {
        if (u.email.compare(email, Qt::CaseInsensitive) == 0)
            return &u;
    }
    return nullptr;
}

QList<int> DevAccounts::userIds() const
{
    QList<int> ids;
    for (const DevUser &u : m_users)
        ids.append(u.id);
    return ids;
}

DevAccounts::Tokens DevAccounts::issueTokens(int userId)
{
    // Braced initialisers run left to right, so the increment comes first and both tokens carry
    // the same number: "at1." and "rt1." for the first pair.
    Tokens tokens{randomToken("at", ++m_tokenCounter), randomToken("rt", m_tokenCounter)};
    m_access.insert(tokens.access, userId);
    m_refresh.insert(tokens.refresh, userId);
    return tokens;
}

int DevAccounts::userForAccessToken(const QString &token) const
{
    return m_access.value(token, 0);
}

int DevAccounts::userForRefreshToken(const QString &token) const
{
    return m_refresh.value(token, 0);
}

void DevAccounts::revokeAccessToken(const QString &token)
{
    m_access.remove(token);
}

void DevAccounts::revokeRefreshToken(const QString &token)
{
    m_refresh.remove(token);
}

void DevAccounts::revokeUser(int userId)
{
    // erase returns the following entry, so the iterator advances by itself only past entries that
    // are kept.
    for (auto it = m_access.begin(); it != m_access.end();)
        it = it.value() == userId ? m_access.erase(it) : std::next(it);
    for (auto it = m_refresh.begin(); it != m_refresh.end();)
        it = it.value() == userId ? m_refresh.erase(it) : std::next(it);
}

void DevAccounts::expireAccessTokens()
{
    // Refresh tokens are kept, so userForRefreshToken still finds the user afterwards.
    m_access.clear();
}

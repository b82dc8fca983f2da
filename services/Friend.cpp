/*
 * Stores the values of one friends-list entry and announces real changes. Each setter passes its
 * value to assignProperty and emits changed() only if that reports a difference, so setting
 * "offline" on a new object stays silent. The signal does not say which property changed, and
 * filling an object field by field emits it once per differing field, up to ten times for one
 * record.
 */
#include "services/Friend.h"

#include "services/AssignProperty.h"

Friend::Friend(QObject *parent)
    : QObject(parent)
{
}

Friend::~Friend() = default;

void Friend::setId(int value)
{
    if (assignProperty(m_id, value))
        Q_EMIT changed();
}

void Friend::setUserId(int value)
{
    if (assignProperty(m_userId, value))
        Q_EMIT changed();
}

void Friend::setUsername(const QString &value)
{
    if (assignProperty(m_username, value))
        Q_EMIT changed();
}

void Friend::setFriendId(const QString &value)
{
    if (assignProperty(m_friendId, value))
        Q_EMIT changed();
}

void Friend::setStatus(const QString &value)
{
    if (assignProperty(m_status, value))
        Q_EMIT changed();
}

void Friend::setAvatarUrl(const QString &value)
{
    if (assignProperty(m_avatarUrl, value))
        Q_EMIT changed();
}

void Friend::setCurrentGameId(int value)
{
    if (assignProperty(m_currentGameId, value))
        Q_EMIT changed();
}

void Friend::setCurrentGameName(const QString &value)
{
    if (assignProperty(m_currentGameName, value))
        Q_EMIT changed();
}

void Friend::setFriendshipStatus(const QString &value)
{
    if (assignProperty(m_friendshipStatus, value))
        Q_EMIT changed();
}

void Friend::setMuted(bool value)
{
    if (assignProperty(m_muted, value))
        Q_EMIT changed();
}

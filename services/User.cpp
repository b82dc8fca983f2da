/*
 * Holds one user's details as properties that share a single change signal. Each setter hands the
 * stored field and the new value to assignProperty() and emits changed() only when that returns
 * true, so a listener learns that something changed but not which field.
 */
#include "services/User.h"

#include "services/AssignProperty.h"

User::User(QObject *parent)
    : QObject(parent)
{
}

User::~User() = default;

void User::setId(int value)
{
    if (assignProperty(m_id, value))
        Q_EMIT changed();
}

void User::setUsername(const QString &value)
{
    if (assignProperty(m_username, value))
        Q_EMIT changed();
}

void User::setEmail(const QString &value)
{
    if (assignProperty(m_email, value))
        Q_EMIT changed();
}

void User::setFriendId(const QString &value)
{
    if (assignProperty(m_friendId, value))
        Q_EMIT changed();
}

void User::setStatus(const QString &value)
{
    if (assignProperty(m_status, value))
        Q_EMIT changed();
}

void User::setAvatarUrl(const QString &value)
{
    if (assignProperty(m_avatarUrl, value))
        Q_EMIT changed();
}

void User::setCurrentGameId(int value)
{
    if (assignProperty(m_currentGameId, value))
        Q_EMIT changed();
}

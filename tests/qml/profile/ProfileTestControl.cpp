/*
 * Turns the tests' calls into calls on the devserver's CommunityArea, which holds all the state;
 * the control keeps none of its own. Every method goes through community(), so a change made here
 * and a later question see the same server data.
 */
#include "tests/qml/profile/ProfileTestControl.h"

#include "devserver/CommunityArea.h"
#include "devserver/DevServer.h"

#include <QDateTime>
#include <QJsonObject>

ProfileTestControl::ProfileTestControl(DevServerFixture &fixture, QObject *parent)
    : DevServerTestControl(fixture, parent)
{
}

// Looks the area up anew on each call and dereferences it unchecked, so the server must have a
// CommunityArea.
CommunityArea &ProfileTestControl::community() const
{
    return *server().area<CommunityArea>();
}

// The age is subtracted from the present UTC time: 60 dates the comment one minute back, and a
// negative value would date it ahead.
int ProfileTestControl::addComment(int profileId, int authorId, const QString &body, int secondsAgo,
                                   bool hidden)
{
    return community().addComment(profileId, authorId, body,
                                  QDateTime::currentDateTimeUtc().addSecs(-secondsAgo), hidden);
}

bool ProfileTestControl::commentExists(int commentId) const
{
    return community().commentExists(commentId);
}

bool ProfileTestControl::commentHidden(int commentId) const
{
    return community().commentHidden(commentId);
}

void ProfileTestControl::setPresence(int userId, const QString &status, const QString &gameName)
{
    community().setPresence(userId, status, 0, gameName);
}

int ProfileTestControl::reportCount() const
{
    return int(community().reports().size());
}

void ProfileTestControl::setCommentPermission(int userId, const QString &permission)
{
    community().setCommentPermission(userId, permission);
}

void ProfileTestControl::setXp(int userId, int xp)
{
    community().setXp(userId, xp);
}

void ProfileTestControl::unlockAchievement(int userId, const QString &key)
{
    community().unlockAchievement(userId, key);
}

void ProfileTestControl::grantCosmetic(int userId, const QString &key)
{
    community().grantCosmetic(userId, key);
}

// Hands over an inbox object whose single key is "comments".
void ProfileTestControl::setNewComments(int userId, int count)
{
    community().setInbox(userId, QJsonObject{{"comments", count}});
}

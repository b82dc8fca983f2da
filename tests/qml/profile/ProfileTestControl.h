#pragma once

#include "tests/qml/DevServerTestControl.h"

#include <QString>

class CommunityArea;

// The profile views' control of the devserver, `dev`: besides the common
// controls, comments and their reports, who may comment, presence, progress
// and cosmetics, and the inbox's count of new comments.
class ProfileTestControl : public DevServerTestControl {
    Q_OBJECT

public:
    explicit ProfileTestControl(DevServerFixture &fixture, QObject *parent = nullptr);

    Q_INVOKABLE int addComment(int profileId, int authorId, const QString &body,
                               int secondsAgo = 60, bool hidden = false);
    Q_INVOKABLE bool commentExists(int commentId) const;
    Q_INVOKABLE bool commentHidden(int commentId) const;
    Q_INVOKABLE int reportCount() const;
    Q_INVOKABLE void setCommentPermission(int userId, const QString &permission);
    // "in_game" with an empty game name is a game the server does not name.
    Q_INVOKABLE void setPresence(int userId, const QString &status, const QString &gameName = {});
    Q_INVOKABLE void setXp(int userId, int xp);
    Q_INVOKABLE void unlockAchievement(int userId, const QString &key);
    Q_INVOKABLE void grantCosmetic(int userId, const QString &key);
    // The count of new comments on the user's wall, told over the channel.
    Q_INVOKABLE void setNewComments(int userId, int count);

private:
    CommunityArea &community() const;
};

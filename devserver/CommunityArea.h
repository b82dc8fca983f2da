#pragma once

#include "devserver/DevServer.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

// The community side of the stand-in: friendships with live presence,
// requests, blocks, mutes and invites, user cards, public profiles with their
// comment walls, progress with achievements, banners, titles and frames, and
// the notification inbox. Presence and friend events travel over the channel
// to every signed-in launcher of the users concerned.
//
// Routes and channel messages live in CommunityArea.cpp (friends),
// CommunityProfiles.cpp (profiles, comments, progress, inbox); the demo
// content in CommunityDemo.cpp.
class CommunityArea : public DevArea {
public:
    // Size of one comments page; the launcher sends none.
    static constexpr int kCommentPageSize = 10;
    static constexpr int kMaxLevel = 50;

    void install(DevServer &server) override;
    void seedDemo(DevServer &server) override;

    // --- Controls for tests and the demo -------------------------------

    // An accepted friendship (or a pending request from requester to
    // addressee); returns its id.
    int addFriendship(int requester, int addressee, bool accepted);
    int block(int blocker, int blocked);
    void unblock(int blocker, int blocked);
    // Presence of a user without a launcher connected (the demo's friends),
    // or a change announced to the user's friends like a real one.
    void setPresence(int userId, const QString &status, int gameId = 0,
                     const QString &gameName = {});
    QString presenceOf(int userId) const;
    // The user's friends whose presence is not offline.
    QJsonArray onlineFriends(int userId) const;
    void setMuted(int userId, int otherUserId, bool muted);

    int addComment(int profileId, int authorId, const QString &body,
                   const QDateTime &at = QDateTime::currentDateTimeUtc(), bool hidden = false);
    bool commentExists(int commentId) const;
    bool commentHidden(int commentId) const;
    QList<QPair<int, QString>> reports() const { return m_reports; }
    void setCommentPermission(int userId, const QString &permission);
    void setStaff(int userId, bool staff);

    void setXp(int userId, int xp);
    void unlockAchievement(int userId, const QString &key);
    void grantCosmetic(int userId, const QString &key);

    // Replaces the inbox fields that are given ("items", "support",
    // "staff", "staffUrl", "forum", "forumUrl", "comments") and tells the
    // user's launchers over the channel.
    void setInbox(int userId, const QJsonObject &fields);

    // Titles for invites. Without a lookup, games read "Game <id>" and
    // servers their key.
    struct InviteTarget {
        QString title;
        QString connectUrl;
    };
    void setGameLookup(std::function<QString(int gameId)> lookup) { m_gameTitle = lookup; }
    void setServerLookup(std::function<InviteTarget(const QString &key)> lookup)
    {
        m_serverTarget = lookup;
    }

    // Failure switches for the friend actions a profile card offers:
    // "accept", "decline", "remove", "block", "unblock", "mute", "invite" and
    // "card". While switched on, every such request is refused with that
    // status and message (no "message" when it is empty) and changes nothing.
    static QStringList failableActions();
    void setActionFailure(const QString &action, int status, const QString &message);
    void clearActionFailures() { m_failures.clear(); }

    // Whether the two users have an accepted friendship (the messenger's
    // send checks it).
    bool areFriends(int a, int b) const;

private:
    struct Friendship {
        int id = 0;
        int requester = 0;
        int addressee = 0;
        bool accepted = false;
        bool requesterMuted = false; // the requester muted the addressee
        bool addresseeMuted = false;
        QDateTime createdAt;
        QDateTime acceptedAt;
        int other(int userId) const { return userId == requester ? addressee : requester; }
        bool involves(int userId) const { return userId == requester || userId == addressee; }
        bool mutedBy(int userId) const
        {
            return userId == requester ? requesterMuted : addresseeMuted;
        }
    };
    struct Block {
        int id = 0;
        int blocker = 0;
        int blocked = 0;
    };
    struct Presence {
        QString status = QStringLiteral("offline");
        int gameId = 0;
        QString gameName;
    };
    struct Comment {
        int id = 0;
        int profileId = 0;
        int authorId = 0;
        QString body;
        QDateTime createdAt;
        bool hidden = false;
    };
    struct Member {
        QDateTime memberSince;
        int baseXp = 0;
        QSet<QString> achievements;
        QSet<QString> granted;
        QString banner;
        QString title;
        QString frame;
        QString permission = QStringLiteral("members");
        bool staff = false;
        // Comments on the own wall the owner has not looked at yet.
        int unseenComments = 0;
        QJsonObject inbox;
    };

    void installFriends(DevServer &server);
    void installProfiles(DevServer &server);
    void installProgress(DevServer &server);
    void installInbox(DevServer &server);

    // Friends
    Friendship *friendship(int id);
    Friendship *friendshipBetween(int a, int b);
    bool isBlocked(int blocker, int blocked) const;
    QJsonObject friendshipRecord(const Friendship &f, int viewer) const;
    QJsonObject blockedRecord(const Block &b) const;
    QJsonArray friendsListFor(int viewer, const QString &status) const;
    void announcePresence(int userId);
    // The account's other launchers learn of a change one of them made to
    // its friendships ("friends_changed") or to its blocked list
    // ("blocked_changed", which a block's end of a friendship rides on); the
    // launcher that made it knows.
    void tellOtherLaunchers(const DevRequest &request, const char *change = "friends_changed");
    void removeFriendship(int id);
    QJsonObject userCard(int viewer, int userId) const;
    QString relation(int viewer, int userId) const;

    // Profiles and progress
    Member &member(int userId);
    const Member *memberIf(int userId) const;
    QJsonObject profileRecord(int viewer, int userId);
    QJsonObject commentRecord(const Comment &c, int viewer) const;
    QJsonObject canWrite(int viewer, int profileId) const;
    int xpOf(int userId) const;
    QJsonObject progressOf(int userId) const;
    bool bannerUnlocked(int userId, const QJsonObject &banner) const;
    bool cosmeticUnlocked(int userId, const QJsonObject &cosmetic) const;
    QJsonObject inboxOf(int userId) const;
    void notifyInbox(int userId);

    QString gameTitle(int gameId) const;
    InviteTarget serverTarget(const QString &key) const;
    // The route of a friend action behind its failure switch.
    DevServer::Handler failable(const QString &action, DevServer::Handler handler) const;

    DevServer *m_server = nullptr;
    QList<Friendship> m_friendships;
    QList<Block> m_blocks;
    QHash<int, Presence> m_presence;
    QList<Comment> m_comments;
    QHash<int, Member> m_members;
    QList<QPair<int, QString>> m_reports;
    int m_nextFriendshipId = 100;
    int m_nextBlockId = 900;
    int m_nextCommentId = 5000;
    struct Failure {
        int status = 0;
        QString message;
    };
    QHash<QString, Failure> m_failures;
    std::function<QString(int)> m_gameTitle;
    std::function<InviteTarget(const QString &)> m_serverTarget;
};

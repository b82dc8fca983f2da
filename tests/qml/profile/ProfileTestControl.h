#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

class DevServerFixture;

// What the profile views' QML tests may ask of the in-process devserver,
// exposed as the context property `dev`: players and their relations,
// comments, progress and inbox, held or chosen answers, the request log and
// the links handed to the desktop (recorded, never opened).
class ProfileTestControl : public QObject {
    Q_OBJECT

public:
    explicit ProfileTestControl(DevServerFixture &fixture, QObject *parent = nullptr);
    ~ProfileTestControl() override;

    // A new player; the friend ID may be empty.
    Q_INVOKABLE int addUser(const QString &username, const QString &friendId);
    // Signs the player in (the session's tokens and fields; no request).
    Q_INVOKABLE void signIn(int userId);
    Q_INVOKABLE int addFriendship(int requester, int addressee, bool accepted);
    Q_INVOKABLE int block(int blocker, int blocked);
    Q_INVOKABLE int addComment(int profileId, int authorId, const QString &body,
                               int secondsAgo = 60, bool hidden = false);
    Q_INVOKABLE bool commentExists(int commentId) const;
    Q_INVOKABLE bool commentHidden(int commentId) const;
    Q_INVOKABLE int reportCount() const;
    Q_INVOKABLE void setCommentPermission(int userId, const QString &permission);
    Q_INVOKABLE void setXp(int userId, int xp);
    Q_INVOKABLE void unlockAchievement(int userId, const QString &key);
    Q_INVOKABLE void grantCosmetic(int userId, const QString &key);
    // The count of new comments on the user's wall, told over the channel.
    Q_INVOKABLE void setNewComments(int userId, int count);

    // Answers to requests to path (exact, or a prefix ending in "*") wait
    // until released; the route runs at the release.
    Q_INVOKABLE void hold(const QString &method, const QString &path);
    Q_INVOKABLE int heldCount(const QString &method = QStringLiteral("*"),
                              const QString &path = QStringLiteral("*")) const;
    Q_INVOKABLE int release(const QString &method = QStringLiteral("*"),
                            const QString &path = QStringLiteral("*"));
    // A chosen status for the next `times` requests to path.
    Q_INVOKABLE void fail(const QString &method, const QString &path, int status, int times = 1);
    Q_INVOKABLE void clearOverrides();

    // "METHOD /path" of every request so far whose path starts with prefix.
    Q_INVOKABLE QStringList requests(const QString &prefix = {}) const;
    Q_INVOKABLE void clearRequests();

    Q_INVOKABLE QStringList openedUrls() const { return m_opened; }

public Q_SLOTS:
    void recordUrl(const QUrl &url);

private:
    DevServerFixture &m_fixture;
    QStringList m_opened;
};

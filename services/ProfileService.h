#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

// Public profiles and their comment walls: loads a profile and its comments,
// posts, deletes, hides and reports comments, saves who may comment on the
// own wall, and asks the window to show a profile. Caches nothing; the views
// keep what they loaded.
class ProfileService : public QObject {
    Q_OBJECT

public:
    explicit ProfileService(QObject *parent = nullptr);
    ~ProfileService() override;

    Q_INVOKABLE void loadProfile(int userId);
    Q_INVOKABLE void loadComments(int userId, int beforeId);
    Q_INVOKABLE void loadComments(int userId) { loadComments(userId, 0); }
    Q_INVOKABLE void addComment(int userId, const QString &body);
    Q_INVOKABLE void deleteComment(int commentId);
    Q_INVOKABLE void setCommentHidden(int commentId, bool hidden);
    Q_INVOKABLE void reportComment(int commentId, const QString &reason);
    Q_INVOKABLE void setPermission(const QString &value);
    // 0 (or the own id) stands for the own profile.
    Q_INVOKABLE void openProfile(int userId);

    // The text of a failed reply: its own text when no answer came, else the
    // server's message, else the call's default.
    static QString errorText(const QJsonObject &reply, const QString &fallback);

public Q_SLOTS:
    void invalidateRequests();

Q_SIGNALS:
    void openRequested(int userId);
    void profileLoaded(int userId, const QVariantMap &profile);
    void profileFailed(int userId, const QString &message);
    void commentsLoaded(int userId, const QVariantList &comments, bool more,
                        const QVariantMap &canWrite, const QString &permission, bool append);
    void commentsFailed(int userId, const QString &message);
    void commentAdded(int userId, const QVariantMap &comment);
    void commentDeleted(int commentId);
    void commentHiddenChanged(int commentId, bool hidden);
    void commentReported(int commentId, const QString &message);
    void permissionSaved(const QString &value);
    void actionFailed(const QString &message);

private:
    using Handler = std::function<void(bool, const QJsonObject &)>;
    // Runs the handler only while the same account is signed in.
    Handler current(Handler handler);

    unsigned m_generation = 0;
    // The profile and the comment wall asked for last: a reply for another
    // user arrives too late to be shown.
    int m_profileUser = 0;
    int m_commentsUser = 0;
};

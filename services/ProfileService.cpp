/*
 * Sends profile and comment requests to the API and reports each outcome in a signal. Every reply
 * handler is wrapped by current(), which drops replies that arrive after the service is gone or
 * after invalidateRequests(). Loads carry a second check, so that only the user asked for last is
 * shown, while the actions on comments and the permission skip it. Nothing from a reply is stored;
 * only the generation and the two requested user ids are kept between calls.
 */
#include "services/ProfileService.h"

#include "network/ApiClient.h"
#include "services/FailureText.h"

#include <QJsonArray>
#include <QPointer>

ProfileService::ProfileService(QObject *parent)
    : QObject(parent)
{
}

ProfileService::~ProfileService() = default;

// Wraps a reply handler so that it runs only while this object lives and the generation is the one
// at the time of the request. The handlers capture a raw this, so a request made without this
// wrapper could call into a destroyed service.
ProfileService::Handler ProfileService::current(Handler handler)
{
    QPointer<ProfileService> self(this);
    const unsigned generation = m_generation;
    return [self, generation, handler](bool ok, const QJsonObject &reply) {
        // self is tested first because the generation can only be read from a living object. A
        // dropped reply emits no signal, neither success nor failure.
        if (self && self->m_generation == generation)
            handler(ok, reply);
    };
}

QString ProfileService::errorText(const QJsonObject &reply, const QString &fallback)
{
    // The same words as the profile card of the friends views.
    return replyFailureText(reply, fallback);
}

void ProfileService::invalidateRequests()
{
    // Replies still under way hold the old number: a request sent at generation 4 is ignored once
    // this makes it 5.
    ++m_generation;
    m_profileUser = 0;
    m_commentsUser = 0;
}

void ProfileService::openProfile(int userId)
{
    Q_EMIT openRequested(userId);
}

void ProfileService::loadProfile(int userId)
{
    // Set before the request leaves, since the reply is compared with it. Loading user 7 and then
    // 9 drops the reply for 7, even if it arrives last.
    m_profileUser = userId;
    ApiClient::instance().get(
        QStringLiteral("/api/users/%1/profile").arg(userId),
        current([this, userId](bool ok, const QJsonObject &reply) {
            if (userId != m_profileUser)
                return;
            if (ok)
                Q_EMIT profileLoaded(userId, reply.value("profile").toObject().toVariantMap());
            else
                Q_EMIT profileFailed(userId,
                                     errorText(reply, tr("This profile is not available.")));
        }));
}

void ProfileService::loadComments(int userId, int beforeId)
{
    // Kept apart from m_profileUser, so loading comments does not cancel a profile load. Several
    // pages for the same user all pass the check.
    m_commentsUser = userId;
    QString endpoint = QStringLiteral("/api/users/%1/comments").arg(userId);
    // A beforeId of 0 or less asks for the first page and reports append as false; 40 adds
    // "?before=40" and reports true, telling the receiver to extend its list.
    const bool append = beforeId > 0;
    if (append)
        endpoint += QStringLiteral("?before=%1").arg(beforeId);
    ApiClient::instance().get(
        endpoint, current([this, userId, append](bool ok, const QJsonObject &reply) {
            if (userId != m_commentsUser)
                return;
            if (!ok) {
                Q_EMIT commentsFailed(userId,
                                      errorText(reply, tr("Comments could not be loaded.")));
                return;
            }
            // Missing fields turn into an empty list, false, an empty map or an empty string, so a
            // sparse reply still counts as loaded.
            Q_EMIT commentsLoaded(userId, reply.value("comments").toArray().toVariantList(),
                                  reply.value("more").toBool(),
                                  reply.value("can_write").toObject().toVariantMap(),
                                  reply.value("permission").toString(), append);
        }));
}

void ProfileService::addComment(int userId, const QString &body)
{
    ApiClient::instance().post(
        QStringLiteral("/api/users/%1/comments").arg(userId), QJsonObject{{"body", body}},
        current([this, userId](bool ok, const QJsonObject &reply) {
            if (ok)
                Q_EMIT commentAdded(userId, reply.value("comment").toObject().toVariantMap());
            else
                Q_EMIT actionFailed(errorText(reply, tr("The comment could not be posted.")));
        }));
}

void ProfileService::deleteComment(int commentId)
{
    ApiClient::instance().del(
        QStringLiteral("/api/comments/%1").arg(commentId),
        current([this, commentId](bool ok, const QJsonObject &reply) {
            if (ok)
                Q_EMIT commentDeleted(commentId);
            else
                Q_EMIT actionFailed(errorText(reply, tr("The comment could not be deleted.")));
        }));
}

void ProfileService::setCommentHidden(int commentId, bool hidden)
{
    ApiClient::instance().put(QStringLiteral("/api/comments/%1/hidden").arg(commentId),
                              QJsonObject{{"hidden", hidden}},
                              current([this, commentId, hidden](bool ok, const QJsonObject &reply) {
                                  if (ok) {
                                      // The signal carries the value that was requested, not one
                                      // read from the reply.
                                      Q_EMIT commentHiddenChanged(commentId, hidden);
                                      return;
                                  }
                                  Q_EMIT actionFailed(errorText(
                                      reply, hidden ? tr("The comment could not be hidden.")
                                                    : tr("The comment could not be shown again.")));
                              }));
}

void ProfileService::reportComment(int commentId, const QString &reason)
{
    ApiClient::instance().post(
        QStringLiteral("/api/comments/%1/report").arg(commentId), QJsonObject{{"reason", reason}},
        current([this, commentId](bool ok, const QJsonObject &reply) {
            if (!ok) {
                Q_EMIT actionFailed(errorText(reply, tr("The comment could not be reported.")));
                return;
            }
            const QString message = reply.value("message").toString();
            // The server's own message is preferred; the translated thanks stands in when it is
            // empty or not a string.
            Q_EMIT commentReported(
                commentId, message.isEmpty() ? tr("Thanks! The team will take a look.") : message);
        }));
}

void ProfileService::setPermission(const QString &value)
{
    ApiClient::instance().put(
        QStringLiteral("/api/user/comment-permission"), QJsonObject{{"permission", value}},
        current([this, value](bool ok, const QJsonObject &reply) {
            // As with hiding, the saved value is the one sent, captured when the call was made.
            if (ok)
                Q_EMIT permissionSaved(value);
            else
                Q_EMIT actionFailed(errorText(reply, tr("The setting could not be saved.")));
        }));
}

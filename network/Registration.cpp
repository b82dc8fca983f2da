/*
 * Sends the registration and the friend ID check to the web API and turns their replies into
 * signals. Both callbacks hold a guarded pointer, so a reply that arrives after the object is gone
 * does nothing. Replies to a friend ID check are also matched against a counter.
 */
#include "network/Registration.h"

#include "network/ApiClient.h"
#include "network/AuthSession.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QPointer>
#include <QUrl>

Registration::Registration(QObject *parent)
    : QObject(parent)
{
}

void Registration::registerUser(const QString &email, const QString &username,
                                const QString &password, const QString &friendTag, int friendNumber,
                                bool acceptLegal)
{
    QJsonObject body{{QStringLiteral("email"), email},
                     {QStringLiteral("username"), username},
                     {QStringLiteral("password"), password},
                     {QStringLiteral("accept_legal"), acceptLegal}};
    // The friend ID travels as a pair: with an empty tag or a number below 1 both fields are left
    // out and the registration is sent without them.
    if (!friendTag.isEmpty() && friendNumber > 0) {
        body.insert(QStringLiteral("friend_tag"), friendTag);
        body.insert(QStringLiteral("friend_number"), friendNumber);
    }
    QPointer<Registration> self(this);
    ApiClient::instance().post(
        QStringLiteral("/api/auth/register"), body, [self](bool success, const QJsonObject &reply) {
            if (!self)
                return;
            if (success)
                Q_EMIT self->registered();
            else
                Q_EMIT self->failed(AuthReply::messageOr(
                    reply, QCoreApplication::translate("AuthService", "Registration failed")));
        });
}

void Registration::checkFriendId(const QString &friendTag, int friendNumber)
{
    const QString endpoint = QStringLiteral("/api/auth/friend-id/available?tag=%1&number=%2")
                                 .arg(QString::fromLatin1(QUrl::toPercentEncoding(friendTag)))
                                 .arg(friendNumber);
    // After two quick checks the counter stands at 2, so the reply to the first compares 1 with 2
    // and is dropped, whichever comes in first.
    const int check = ++m_friendIdCheck;
    QPointer<Registration> self(this);
    ApiClient::instance().get(endpoint, [self, check](bool success, const QJsonObject &reply) {
        if (!self || check != self->m_friendIdCheck)
            return;
        if (!success) {
            // The empty ID and the reason "unreachable" let a listener tell a failed request from
            // an ID that is taken.
            Q_EMIT self->friendIdChecked(QString(), false, QStringLiteral("unreachable"));
            return;
        }
        // A missing "available" counts as false, and a missing reason then becomes "taken".
        const bool available = reply.value(QLatin1String("available")).toBool(false);
        QString reason;
        if (!available)
            reason = reply.value(QLatin1String("reason")).toString(QStringLiteral("taken"));
        Q_EMIT self->friendIdChecked(reply.value(QLatin1String("friend_id")).toString(), available,
                                     reason);
    });
}

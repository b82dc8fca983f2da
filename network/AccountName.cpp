/*
 * Asks the server about the display name or changes it, and answers through signals once the reply
 * arrives. A successful change is also written to SessionManager, so the rest of the program sees
 * the new name.
 */
#include "network/AccountName.h"

#include "core/Log.h"
#include "network/ApiClient.h"
#include "network/AuthSession.h"
#include "network/SessionManager.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QPointer>

AccountName::AccountName(QObject *parent)
    : QObject(parent)
{
}

void AccountName::checkChange()
{
    // The reply can come after this object is destroyed; the pointer is then null and the reply is
    // dropped.
    QPointer<AccountName> self(this);
    ApiClient::instance().get(
        QStringLiteral("/api/user/profile"), [self](bool success, const QJsonObject &reply) {
            if (!self)
                return;
            const QJsonValue state = reply.value(QLatin1String("name_change"));
            if (!success || !state.isObject()) {
                // An unknown state is reported as available with no hours left. ApiClient repeats
                // a GET that ended without a status once, so such a failure comes only after the
                // second attempt.
                Q_EMIT self->changeState(false, true, 0);
                return;
            }
            const QJsonObject nameChange = state.toObject();
            Q_EMIT self->changeState(
                true, nameChange.value(QLatin1String("display_name_available")).toBool(true),
                nameChange.value(QLatin1String("display_name_hours_remaining")).toInt(0));
        });
}

void AccountName::update(const QString &nickname)
{
    QPointer<AccountName> self(this);
    ApiClient::instance().put(
        QStringLiteral("/api/user/nickname"), QJsonObject{{QStringLiteral("nickname"), nickname}},
        [self, nickname](bool success, const QJsonObject &reply) {
            if (!self)
                return;
            if (!success) {
                Q_EMIT self->updateFailed(AuthReply::messageOr(
                    reply,
                    QCoreApplication::translate("AuthService", "Failed to update nickname")));
                return;
            }
            // The server's form of the name wins; the requested one is used if the reply has none.
            const QString name = reply.value(QLatin1String("username")).toString(nickname);
            SessionManager &session = SessionManager::instance();
            // Stored before updated() is emitted, so slots that read the session already find the
            // new name.
            session.setUserInfo(session.userId(), name, session.friendId());
            Q_EMIT self->updated(name);
            logInfo(QStringLiteral("Nickname updated to: ") + name);
        });
}

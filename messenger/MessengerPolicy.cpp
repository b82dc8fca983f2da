/*
 * Turns the server's JSON replies into plain values: a policy, the history hours in effect and an
 * error code. Nothing is kept between calls, and no parse failure is reported. Qt's JSON getters
 * carry the fallback: a missing or mistyped object reads as empty, so lookups inside it give the
 * defaults.
 */
#include "messenger/MessengerPolicy.h"

#include <QJsonArray>

QStringList MessengerPolicy::textList(const QJsonValue &value)
{
    QStringList out;
    for (const QJsonValue &v : value.toArray()) {
        if (v.isString() && !v.toString().isEmpty())
            out.append(v.toString());
    }
    return out;
}

MessengerPolicy MessengerPolicy::fromJson(const QJsonObject &reply)
{
    // Starts from the defaults, so a field absent from this reply does not keep its value from an
    // earlier one.
    MessengerPolicy p;
    p.version = reply.value(QLatin1String("version")).toString();
    const QJsonObject filter = reply.value(QLatin1String("filter")).toObject();
    p.blocked = textList(filter.value(QLatin1String("blocked")));
    p.flagged = textList(filter.value(QLatin1String("flagged")));
    p.exceptions = textList(filter.value(QLatin1String("exceptions")));
    p.links = textList(reply.value(QLatin1String("links")));
    p.enabled = reply.value(QLatin1String("enabled")).toBool(false);

    // A plain true or an empty object is not a mute.
    const QJsonObject mute = reply.value(QLatin1String("muted")).toObject();
    p.muted = !mute.isEmpty();
    p.mutedReason = mute.value(QLatin1String("reason")).toString();
    const QJsonValue until = mute.value(QLatin1String("until"));
    // Text that does not parse also leaves an invalid date, so such a mute counts as one without
    // end.
    if (until.isString())
        p.mutedUntil = QDateTime::fromString(until.toString(), Qt::ISODateWithMs);
    // The scope sits inside the mute object, so a banned account is also muted.
    p.accountBanned = mute.value(QLatin1String("scope")).toString() == QLatin1String("account");

    p.messagesPerMinute = reply.value(QLatin1String("limits"))
                              .toObject()
                              .value(QLatin1String("messages_per_minute"))
                              .toInt(0);
    const QJsonObject age = reply.value(QLatin1String("age")).toObject();
    p.ageConfirmed = age.value(QLatin1String("confirmed")).toBool(false);
    p.ageBlocked = age.value(QLatin1String("blocked")).toBool(false);
    p.sessionId = qint64(reply.value(QLatin1String("session_id")).toDouble(0));
    p.retentionDays = reply.value(QLatin1String("retention_days")).toInt(30);
    p.historyHours = reply.value(QLatin1String("history_hours")).toInt(48);
    return p;
}

int effectiveHistoryHours(int choice, int maxHours)
{
    // With a maximum of 48, a choice of 24 gives 24, while 0 or 72 gives 48.
    return choice > 0 && choice < maxHours ? choice : maxHours;
}

QString messengerErrorCode(const QJsonObject &reply, int status)
{
    const QString code = reply.value(QLatin1String("code")).toString();
    // An empty or non-text code counts as none.
    if (!code.isEmpty())
        return code;
    return status != 0 ? QStringLiteral("server") : QStringLiteral("offline");
}

/*
 * Turns the server's JSON device array into the maps the settings show, one map per entry and in
 * the same order. It takes two passes: an id can only be shortened against the whole list, so all
 * ids are gathered before the first map is built.
 */
#include "messenger/OwnDevices.h"

#include "platform/PeerText.h"

#include <QDateTime>
#include <QJsonObject>
#include <QStringList>
#include <QVariantMap>

#include <algorithm>

namespace OwnDevices {

QString shortId(const QString &id, const QStringList &others)
{
    // Ids "abcdef12" and "abcdef34" share the six-character start, so the first becomes "abcdef1".
    // An id of six characters or fewer skips the loop and comes back whole.
    for (qsizetype n = qMin<qsizetype>(kShortIdChars, id.size()); n < id.size(); ++n) {
        const QString start = id.left(n);
        const bool shared = std::any_of(others.cbegin(), others.cend(), [&](const QString &o) {
            // Entries equal to `id` are passed over, so the list may contain the id itself.
            return o != id && o.startsWith(start);
        });
        if (!shared)
            return start;
    }
    return id;
}

QVariantList fromServerList(const QJsonArray &devices, const QString &currentDeviceId)
{
    QStringList ids;
    for (const QJsonValue &v : devices)
        ids.append(v.toObject().value(QLatin1String("device_id")).toString());
    QVariantList out;
    for (const QJsonValue &v : devices) {
        const QJsonObject d = v.toObject();
        // An entry without an id is kept, but never marked current, even when `currentDeviceId` is
        // empty too.
        const QString id = d.value(QLatin1String("device_id")).toString();
        out.append(QVariantMap{
            {QStringLiteral("deviceId"), id},
            {QStringLiteral("name"), PeerText::line(d.value(QLatin1String("name")).toString())},
            {QStringLiteral("createdAt"),
             QDateTime::fromString(d.value(QLatin1String("created_at")).toString(),
                                   Qt::ISODateWithMs)},
            {QStringLiteral("lastSeenAt"),
             QDateTime::fromString(d.value(QLatin1String("last_seen_at")).toString(),
                                   Qt::ISODateWithMs)},
            {QStringLiteral("current"), !id.isEmpty() && id == currentDeviceId},
            {QStringLiteral("shortId"), PeerText::line(shortId(id, ids), 40)},
        });
    }
    return out;
}

} // namespace OwnDevices

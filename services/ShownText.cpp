/*
 * Walks JSON records and passes chosen texts through PeerText, picking the treatment by field
 * name. record() and the local helpers call each other, so nested objects and arrays are covered
 * at any depth, while server() handles a fixed set of top-level fields.
 */
#include "services/ShownText.h"

#include "platform/PeerText.h"

#include <QCoreApplication>
#include <QJsonArray>

namespace {

// A server's description: longer than a notice, still bounded.
constexpr qsizetype kDescriptionChars = 4000;

// Declared ahead because shownArray() and shown() call each other.
QJsonValue shown(const QString &key, const QJsonValue &value);

QJsonArray shownArray(const QJsonArray &array)
{
    QJsonArray out;
    // Elements have no key, so a string directly in an array passes unchanged, while an object in
    // it is treated by its own keys.
    for (const QJsonValue &v : array)
        out.append(shown(QString(), v));
    return out;
}

QJsonValue shown(const QString &key, const QJsonValue &value)
{
    // Containers are tested before the key, so an object stored under "title" is still walked as a
    // record.
    if (value.isObject())
        return ShownText::record(value.toObject());
    if (value.isArray())
        return shownArray(value.toArray());
    if (!value.isString())
        return value;
    const QString text = value.toString();
    if (key == QLatin1String("username"))
        return ShownText::name(text);
    if (key == QLatin1String("friend_id") || key == QLatin1String("title") ||
        key == QLatin1String("current_game") || key == QLatin1String("achievement") ||
        key == QLatin1String("game"))
        return PeerText::line(text);
    if (key == QLatin1String("body"))
        return PeerText::message(text);
    return value;
}

} // namespace

namespace ShownText {

QString name(const QString &raw)
{
    const QString name = PeerText::line(raw);
    if (!name.isEmpty())
        return name;
    return QCoreApplication::translate("ShownText", "(no visible name)");
}

QJsonObject record(const QJsonObject &raw)
{
    QJsonObject out;
    for (auto it = raw.constBegin(); it != raw.constEnd(); ++it)
        out.insert(it.key(), shown(it.key(), it.value()));
    return out;
}

QJsonObject server(const QJsonObject &raw)
{
    QJsonObject out = raw;
    for (const char *key :
         {"title", "map", "category", "version", "modPackName", "modPackVersion"}) {
        const QJsonValue value = raw.value(QLatin1String(key));
        // Only strings are replaced: a missing field is not added, and a number keeps its type.
        if (value.isString())
            out.insert(QLatin1String(key), PeerText::line(value.toString()));
    }
    const QJsonValue description = raw.value(QLatin1String("description"));
    if (description.isString())
        out.insert(QLatin1String("description"),
                   PeerText::text(description.toString(), kDescriptionChars));
    return out;
}

} // namespace ShownText

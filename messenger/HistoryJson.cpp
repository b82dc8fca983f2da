#include "messenger/HistoryJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <limits>

namespace {

// A whole number in the range of int, else 0.
int toInt(const QJsonValue &v)
{
    const std::optional<qint64> n = jsonCount(v);
    return n && *n <= std::numeric_limits<int>::max() ? int(*n) : 0;
}

QJsonObject parseObject(const QByteArray &bytes, bool *ok)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    *ok = error.error == QJsonParseError::NoError && doc.isObject();
    return doc.object();
}

} // namespace

namespace HistoryJson {

QByteArray chatJson(int peer, const QList<ChatEntry> &entries)
{
    QJsonArray list;
    for (const ChatEntry &e : entries)
        list.append(e.toJson());
    QJsonObject o;
    o.insert(QLatin1String("v"), 1);
    o.insert(QLatin1String("peer"), peer);
    o.insert(QLatin1String("entries"), list);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::optional<ChatContent> parseChat(const QByteArray &json, int peer)
{
    bool ok = false;
    const QJsonObject o = parseObject(json, &ok);
    if (!ok || toInt(o.value(QLatin1String("v"))) != 1 ||
        toInt(o.value(QLatin1String("peer"))) != peer)
        return std::nullopt;
    const QJsonArray list = o.value(QLatin1String("entries")).toArray();
    ChatContent content;
    content.entries.reserve(list.size());
    for (const QJsonValue &v : list) {
        bool inRange = true;
        ChatEntry e = ChatEntry::fromJson(v.toObject(), &inRange);
        if (inRange)
            content.entries.append(std::move(e));
        else
            ++content.refused;
    }
    return content;
}

QByteArray indexJson(const Index &index)
{
    QJsonObject counts;
    for (auto it = index.unread.cbegin(); it != index.unread.cend(); ++it)
        counts.insert(QString::number(it.key()), it.value());
    QJsonObject o;
    o.insert(QLatin1String("v"), 1);
    o.insert(QLatin1String("unread"), counts);
    // An addition that readers of the first format pass over.
    if (!index.prunedUpTo.isEmpty()) {
        QJsonObject marks;
        for (auto it = index.prunedUpTo.cbegin(); it != index.prunedUpTo.cend(); ++it)
            marks.insert(QString::number(it.key()), double(it.value()));
        o.insert(QLatin1String("pruned"), marks);
    }
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::optional<Index> parseIndex(const QByteArray &json)
{
    bool ok = false;
    const QJsonObject o = parseObject(json, &ok);
    if (!ok)
        return std::nullopt;
    Index index;
    const QJsonObject counts = o.value(QLatin1String("unread")).toObject();
    for (auto it = counts.begin(); it != counts.end(); ++it) {
        const int count = toInt(it.value());
        bool isNumber = false;
        const int peer = it.key().toInt(&isNumber);
        if (count > 0 && isNumber)
            index.unread[peer] += count;
    }
    const QJsonObject marks = o.value(QLatin1String("pruned")).toObject();
    for (auto it = marks.begin(); it != marks.end(); ++it) {
        bool isNumber = false;
        const int peer = it.key().toInt(&isNumber);
        const std::optional<qint64> mark = jsonCount(it.value());
        if (isNumber && mark)
            index.prunedUpTo.insert(peer, std::max(index.prunedUpTo.value(peer), *mark));
    }
    return index;
}

} // namespace HistoryJson

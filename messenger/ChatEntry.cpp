#include "messenger/ChatEntry.h"

#include <QJsonValue>

#include <cmath>

std::optional<qint64> jsonCount(const QJsonValue &value)
{
    constexpr double kLargest = 9007199254740992.0; // 2^53
    if (!value.isDouble())
        return std::nullopt;
    const double d = value.toDouble();
    if (!std::isfinite(d) || d < 0 || d > kLargest || d != std::trunc(d))
        return std::nullopt;
    return qint64(d);
}

namespace {

// A missing time is 0; a present one must be a whole number in range.
qint64 timeOf(const QJsonObject &o, QLatin1String key, bool *ok)
{
    const QJsonValue v = o.value(key);
    if (v.isUndefined())
        return 0;
    const std::optional<qint64> n = jsonCount(v);
    if (!n)
        *ok = false;
    return n.value_or(0);
}

} // namespace

ChatEntry ChatEntry::fromJson(const QJsonObject &o, bool *ok)
{
    bool inRange = true;
    ChatEntry e;
    e.id = o.value(QLatin1String("id")).toString();
    e.kind = o.value(QLatin1String("kind")).toString();
    e.mine = o.value(QLatin1String("mine")).toBool();
    e.at = timeOf(o, QLatin1String("at"), &inRange);
    e.read = timeOf(o, QLatin1String("read"), &inRange);
    e.body = o.value(QLatin1String("body")).toString();
    e.raw = o.contains(QLatin1String("raw")) ? o.value(QLatin1String("raw")).toString() : e.body;
    e.state = o.value(QLatin1String("state")).toString();
    e.error = o.value(QLatin1String("error")).toString();
    e.ts = timeOf(o, QLatin1String("ts"), &inRange);
    e.fk = o.value(QLatin1String("fk")).toString();
    e.c = o.value(QLatin1String("c")).toString();
    e.reported = o.value(QLatin1String("reported")).toBool();
    e.notice = o.value(QLatin1String("notice")).toString();
    e.arg = o.value(QLatin1String("arg")).toString();
    // A send that a stop or an exit cut off never reached the server.
    if (e.mine && e.state == QLatin1String("sending")) {
        e.state = QStringLiteral("failed");
        e.error = QStringLiteral("interrupted");
    }
    if (ok)
        *ok = inRange;
    return e;
}

QJsonObject ChatEntry::toJson() const
{
    QJsonObject o;
    o.insert(QLatin1String("id"), id);
    o.insert(QLatin1String("kind"), kind);
    if (mine)
        o.insert(QLatin1String("mine"), true);
    o.insert(QLatin1String("at"), double(at));
    if (read > 0)
        o.insert(QLatin1String("read"), double(read));
    if (!body.isEmpty())
        o.insert(QLatin1String("body"), body);
    if (!raw.isEmpty() && raw != body)
        o.insert(QLatin1String("raw"), raw);
    if (!state.isEmpty())
        o.insert(QLatin1String("state"), state);
    if (!error.isEmpty())
        o.insert(QLatin1String("error"), error);
    if (ts > 0)
        o.insert(QLatin1String("ts"), double(ts));
    if (!fk.isEmpty())
        o.insert(QLatin1String("fk"), fk);
    if (!c.isEmpty())
        o.insert(QLatin1String("c"), c);
    if (reported)
        o.insert(QLatin1String("reported"), true);
    if (!notice.isEmpty())
        o.insert(QLatin1String("notice"), notice);
    if (!arg.isEmpty())
        o.insert(QLatin1String("arg"), arg);
    return o;
}

#include "messenger/ChatEntry.h"

#include <QJsonValue>

ChatEntry ChatEntry::fromJson(const QJsonObject &o)
{
    ChatEntry e;
    e.id = o.value(QLatin1String("id")).toString();
    e.kind = o.value(QLatin1String("kind")).toString();
    e.mine = o.value(QLatin1String("mine")).toBool();
    e.at = qint64(o.value(QLatin1String("at")).toDouble());
    e.read = qint64(o.value(QLatin1String("read")).toDouble());
    e.body = o.value(QLatin1String("body")).toString();
    e.raw = o.contains(QLatin1String("raw")) ? o.value(QLatin1String("raw")).toString() : e.body;
    e.state = o.value(QLatin1String("state")).toString();
    e.error = o.value(QLatin1String("error")).toString();
    e.ts = qint64(o.value(QLatin1String("ts")).toDouble());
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

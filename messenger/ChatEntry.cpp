/*
 * Converts chat entries to JSON objects and back, with one strict rule for numbers. Reading fills
 * an entry member by member, gathers bad times in a single flag, and then settles a send that was
 * cut off, so no entry comes out of it as an own one still "sending". Writing leaves out members
 * that are empty, zero or false, except for the id, the kind and the time, and reading fills those
 * gaps with the same defaults.
 */
#include "messenger/ChatEntry.h"

#include <QJsonValue>

#include <cmath>

std::optional<qint64> jsonCount(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    return wholeCount(value.toDouble());
}

std::optional<qint64> wholeCount(double d)
{
    // Above this limit a double can no longer tell neighbouring whole numbers apart; the limit
    // itself still passes.
    constexpr double kLargest = 9007199254740992.0; // 2^53
    // The range is checked before the cast because converting a double that does not fit into
    // qint64 is undefined. As an example, 1.5 is refused because trunc gives 1.
    if (!std::isfinite(d) || d < 0 || d > kLargest || d != std::trunc(d))
        return std::nullopt;
    return qint64(d);
}

namespace {

// Chats are read whole on opening; these look members up in place, without
// a QJsonValue copy per member.
QString textOf(const QJsonObject &o, QLatin1String key)
{
    const auto it = o.constFind(key);
    return it == o.constEnd() ? QString() : it->toString();
}

bool flagOf(const QJsonObject &o, QLatin1String key)
{
    const auto it = o.constFind(key);
    return it != o.constEnd() && it->toBool();
}

// A missing time is 0; a present one must be a whole number in range.
qint64 timeOf(const QJsonObject &o, QLatin1String key, bool *ok)
{
    const auto it = o.constFind(key);
    if (it == o.constEnd())
        return 0;
    // A text or a null becomes a Null value, which jsonCount() refuses, so a present member of the
    // wrong type counts as bad, not as missing.
    const std::optional<qint64> n =
        jsonCount(it->isDouble() ? QJsonValue(it->toDouble()) : QJsonValue(QJsonValue::Null));
    // The flag is only ever lowered here, so one flag can serve several calls and a good time
    // never hides an earlier bad one.
    if (!n)
        *ok = false;
    return n.value_or(0);
}

} // namespace

ChatEntry ChatEntry::fromJson(const QJsonObject &o, bool *ok)
{
    bool inRange = true;
    ChatEntry e;
    e.id = textOf(o, QLatin1String("id"));
    e.kind = textOf(o, QLatin1String("kind"));
    e.mine = flagOf(o, QLatin1String("mine"));
    e.at = timeOf(o, QLatin1String("at"), &inRange);
    e.read = timeOf(o, QLatin1String("read"), &inRange);
    e.body = textOf(o, QLatin1String("body"));
    const auto raw = o.constFind(QLatin1String("raw"));
    // toJson() drops this text when it equals the body, so a missing member means "same as the
    // body".
    e.raw = raw == o.constEnd() ? e.body : raw->toString();
    e.state = textOf(o, QLatin1String("state"));
    e.error = textOf(o, QLatin1String("error"));
    e.ts = timeOf(o, QLatin1String("ts"), &inRange);
    e.fk = textOf(o, QLatin1String("fk"));
    e.c = textOf(o, QLatin1String("c"));
    e.reported = flagOf(o, QLatin1String("reported"));
    e.notice = textOf(o, QLatin1String("notice"));
    e.arg = textOf(o, QLatin1String("arg"));
    // Needs the state and the error, so it runs after both have been read.
    e.settleInterruptedSend();
    if (ok)
        *ok = inRange;
    return e;
}

void ChatEntry::settleInterruptedSend()
{
    // The old error decides the new one, so it is looked at before being overwritten: "sending"
    // with "unanswered" becomes "failed" with "unconfirmed". A second call changes nothing, as the
    // state is then "failed".
    if (mine && state == QLatin1String("sending")) {
        const bool mayHaveLeft =
            error == QLatin1String("unanswered") || error == QLatin1String("still_trying");
        state = QStringLiteral("failed");
        error = mayHaveLeft ? QStringLiteral("unconfirmed") : QStringLiteral("interrupted");
    }
}

QJsonObject ChatEntry::toJson() const
{
    QJsonObject o;
    o.insert(QLatin1String("id"), id);
    o.insert(QLatin1String("kind"), kind);
    if (mine)
        o.insert(QLatin1String("mine"), true);
    // The cast is exact up to 2^53, the same limit that reading accepts.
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

#include "messenger/ChatRules.h"

#include <algorithm>

namespace {

// The order of a chat's messages: by time, then by id, which both sides
// know. A notice stays where it was added: it tells about the items of the
// inbox in the order they came, and its time is this computer's.
bool comesBefore(const ChatEntry &a, const ChatEntry &b)
{
    return a.at < b.at || (a.at == b.at && a.id < b.id);
}

} // namespace

namespace ChatRules {

bool isMessage(const ChatEntry &e)
{
    return e.kind == QLatin1String("text");
}

qint64 shownTime(qint64 serverTime, std::optional<qint64> firstTime, qint64 newest)
{
    if (!firstTime || *firstTime < 1 || *firstTime > serverTime ||
        serverTime - *firstTime > kFirstTimeWindowMs)
        return serverTime;
    // The server's own time may go above entries of this computer's clock,
    // as any message's does; a sealed time never does.
    return std::min(std::max(*firstTime, newest + 1), serverTime);
}

qint64 newestTime(const QList<ChatEntry> &list)
{
    qint64 newest = 0;
    for (const ChatEntry &e : list)
        newest = std::max(newest, e.at);
    return newest;
}

qsizetype insertIndex(const QList<ChatEntry> &list, const ChatEntry &entry)
{
    qsizetype index = list.size();
    while (index > 0 && isMessage(list.at(index - 1)) && comesBefore(entry, list.at(index - 1)))
        --index;
    return index;
}

qsizetype placeIndex(const QList<ChatEntry> &list, qsizetype from)
{
    const ChatEntry &entry = list.at(from);
    qsizetype to = from;
    while (to > 0 && isMessage(list.at(to - 1)) && comesBefore(entry, list.at(to - 1)))
        --to;
    if (to == from) {
        // Own messages still on their way keep the order they were written
        // in; their own times settle them. A notice added before the
        // message's time is passed like a message (a message sent again
        // long after it failed goes below what came meanwhile); one added
        // later stays below it.
        const auto passes = [&entry](const ChatEntry &next) {
            if (!isMessage(next))
                return next.at <= entry.at;
            return !(next.mine && next.state == QLatin1String("sending")) &&
                   comesBefore(next, entry);
        };
        while (to + 1 < list.size() && passes(list.at(to + 1)))
            ++to;
    }
    return to;
}

Room makeRoom(QList<ChatEntry> &list, bool forNotice)
{
    if (list.size() < kMaxEntries)
        return {};
    qsizetype excess = list.size() - (kMaxEntries - 1);
    // Old notices go first.
    qsizetype kept = 0;
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (excess > 0 && list.at(i).kind == QLatin1String("notice")) {
            --excess;
            continue;
        }
        if (kept != i)
            list[kept] = std::move(list[i]);
        ++kept;
    }
    const bool removedNotices = kept < list.size();
    list.resize(kept);
    if (excess > 0 && !forNotice)
        list.erase(list.begin(), list.begin() + excess);
    return {excess == 0 || !forNotice, removedNotices || (excess > 0 && !forNotice)};
}

qsizetype foldingNotice(const QList<ChatEntry> &list, const ChatEntry &notice)
{
    for (qsizetype i = list.size() - 1; i >= 0 && list.at(i).kind == QLatin1String("notice"); --i) {
        const ChatEntry &e = list.at(i);
        if (e.notice == notice.notice && e.arg == notice.arg)
            return i;
    }
    return -1;
}

int removeExpired(QList<ChatEntry> &list, qint64 now, qint64 maxAgeMs, qint64 *mark)
{
    const qsizetype before = list.size();
    list.removeIf([&](const ChatEntry &e) {
        const bool old = e.kind != QLatin1String("text") || e.mine
                             ? now - e.at > maxAgeMs
                             : e.read > 0 && now - e.read > maxAgeMs;
        if (old && e.kind == QLatin1String("text"))
            *mark = std::max(*mark, e.ts > 0 ? e.ts : e.at);
        return old;
    });
    return int(before - list.size());
}

} // namespace ChatRules

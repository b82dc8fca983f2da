#pragma once

#include "messenger/ChatEntry.h"

#include <QList>

#include <optional>

// The rules of one chat's entries, apart from where they are kept: how many
// it holds, where a message goes, how notices fold and what pruning takes.
namespace ChatRules {

inline constexpr int kMaxEntries = 2000;
// How far back a re-sent message's first time may lie behind the server's
// time of its copy: a sender cannot move a message further into the past.
inline constexpr qint64 kFirstTimeWindowMs = 3LL * 24 * 3600 * 1000;

// Whether the entry is a message (sent or received) rather than a notice.
bool isMessage(const ChatEntry &e);

// The time a received message shows and is ordered by: the server's time of
// its copy, or for a message sealed as sent again the time the server gave
// its first copy (`firstTime`, which the sender seals in), when that lies no
// later than the copy and at most kFirstTimeWindowMs before it. Never a time
// that puts the message above an entry the chat already holds (`newest`,
// the latest time among them): an earlier first time is raised to just
// after it.
qint64 shownTime(qint64 serverTime, std::optional<qint64> firstTime, qint64 newest);
// The latest time among the chat's entries; 0 for an empty chat.
qint64 newestTime(const QList<ChatEntry> &list);

// Where a message with the server's time in `at` goes: where that time puts
// it among the messages since the last notice (ties by id), so that both
// sides of a chat show one order.
qsizetype insertIndex(const QList<ChatEntry> &list, const ChatEntry &entry);
// Where the entry at `from` goes now that its server time came: up past
// the messages it comes before (never past a notice), or down past the
// messages and notices that come before it, but no own message still on
// its way; `from` when it stays.
qsizetype placeIndex(const QList<ChatEntry> &list, qsizetype from);

// Makes room for one more entry in a full chat: old notices go first, then,
// for a message, the oldest entries. A notice never makes a message fall
// out.
struct Room {
    bool made = true;     // the entry fits now
    bool removed = false; // entries were taken out
};
Room makeRoom(QList<ChatEntry> &list, bool forNotice);

// The notice among the notices since the chat's last message that the new
// one folds into (same kind and argument); -1 when there is none.
qsizetype foldingNotice(const QList<ChatEntry> &list, const ChatEntry &notice);

// Takes out what is older than `maxAgeMs` at `now`: a notice or an own
// message by its time, a received one by when it was read (never while
// unread). `mark` grows to the latest sender time of a message taken out.
// Returns how many entries went.
int removeExpired(QList<ChatEntry> &list, qint64 now, qint64 maxAgeMs, qint64 *mark);

} // namespace ChatRules

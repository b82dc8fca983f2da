#pragma once

#include "messenger/ChatEntry.h"

#include <QByteArray>
#include <QHash>
#include <QList>

#include <optional>

// What the history's files hold once opened: compact JSON of one chat
// ({"v":1,"peer":N,"entries":[...]}) or of the index of unread counts and
// pruning marks ({"v":1,"unread":{...},"pruned":{...}}).
namespace HistoryJson {

QByteArray chatJson(int peer, const QList<ChatEntry> &entries);

struct ChatContent {
    QList<ChatEntry> entries;
    // Entries left out for a time that is not a whole number in range.
    int refused = 0;
};

// The chat of `peer`; nothing when the JSON does not parse or is not the
// first version of this peer's chat.
std::optional<ChatContent> parseChat(const QByteArray &json, int peer);

struct Index {
    QHash<int, int> unread;
    QHash<int, qint64> prunedUpTo;
};

QByteArray indexJson(const Index &index);
// Nothing when the JSON does not parse as an object. Counts and marks that
// are not whole numbers in range, or not for a numbered peer, are left out.
std::optional<Index> parseIndex(const QByteArray &json);

} // namespace HistoryJson

#pragma once

#include "messenger/ChatEntry.h"

#include <QByteArray>
#include <QHash>
#include <QList>

#include <optional>

// What the history's files hold once opened: compact JSON of one chat
// ({"v":1,"peer":N,"entries":[...]}) or of the index of unread counts and
// pruning marks ({"v":1,"unread":{...},"pruned":{...},"delivered":[...]}).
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

// A peer's receipt of one's own message that is not here yet (its copy
// from another computer still comes): peer and message id.
struct DeliveredMark {
    int peer = 0;
    QString messageId;
    bool operator==(const DeliveredMark &) const = default;
};

struct Index {
    QHash<int, int> unread;
    QHash<int, qint64> prunedUpTo;
    // Oldest first.
    QList<DeliveredMark> delivered;
};

// The longest message id a receipt kept for later may name.
constexpr qsizetype kMaxMarkIdLength = 128;

QByteArray indexJson(const Index &index);
// Nothing when the JSON does not parse as an object. Counts and marks that
// are not whole numbers in range, or not for a numbered peer, are left out.
std::optional<Index> parseIndex(const QByteArray &json);

} // namespace HistoryJson

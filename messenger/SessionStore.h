#pragma once

#include "messenger/CryptoBridge.h"

#include <QString>

#include <map>
#include <memory>
#include <vector>

// The Olm sessions with other devices, per device identity key, in the
// order they were made or stored. A key keeps at most kPerKey sessions: a new
// one pushes out the least recently used. Times are ms since the epoch and
// come from the caller.
class SessionStore {
public:
    static constexpr std::size_t kPerKey = 5;

    struct Entry {
        std::unique_ptr<BridgeSession> session;
        qint64 lastUsed = 0;
        qint64 created = 0;
    };
    using Entries = std::vector<Entry>;

    bool has(const QString &deviceKey) const;
    std::size_t count(const QString &deviceKey) const;
    // All sessions of all keys.
    std::size_t size() const;

    // A session made now; beyond the cap the least recently used of the
    // others goes (the first of several equally old ones).
    void add(const QString &deviceKey, std::unique_ptr<BridgeSession> session, qint64 now);
    // A session as the device file lists it, taken as it is.
    void restore(const QString &deviceKey, Entry entry);
    // Every session with a device whose keys changed or that is gone.
    void drop(const QString &deviceKey);
    void clear();

    // The session to encrypt with: the most recently used; between equals
    // the later created; between full ties the earlier in the list. Null
    // when the key has none.
    Entry *forSending(const QString &deviceKey);
    // The key's sessions in their order (where a pre-key message is matched).
    std::vector<Entry *> inOrder(const QString &deviceKey);
    // The key's sessions most recently used first, equals in their order:
    // the order a message is tried in.
    std::vector<Entry *> newestFirst(const QString &deviceKey);

    // Per key, for writing the device file.
    const std::map<QString, Entries> &byKey() const { return m_sessions; }

private:
    std::map<QString, Entries> m_sessions;
};

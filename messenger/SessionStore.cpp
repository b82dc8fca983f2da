/*
 * Keeps a list of sessions per device key, where position records the order of arrival and
 * `lastUsed` decides which session is sent with, tried first or pushed out. Nothing here updates
 * `lastUsed` after a session is stored; callers do that through the entry pointers they get.
 */
#include "messenger/SessionStore.h"

#include <algorithm>

bool SessionStore::has(const QString &deviceKey) const
{
    return count(deviceKey) > 0;
}

std::size_t SessionStore::count(const QString &deviceKey) const
{
    // Looked up with find(), as operator[] would leave an empty list behind for byKey().
    const auto it = m_sessions.find(deviceKey);
    return it == m_sessions.end() ? 0 : it->second.size();
}

std::size_t SessionStore::size() const
{
    std::size_t total = 0;
    for (const auto &[key, entries] : m_sessions)
        total += entries.size();
    return total;
}

void SessionStore::add(const QString &deviceKey, std::unique_ptr<BridgeSession> session, qint64 now)
{
    Entries &list = m_sessions[deviceKey];
    list.push_back({std::move(session), now, now});
    // The new session itself never goes, even when a clock set back makes
    // the stored ones look more recent: its peer is about to use it.
    while (list.size() > kPerKey) {
        // With `lastUsed` 50, 20, 40, 20, 60 and a new session at 10, the search stops before the
        // 10 and the first 20 goes.
        auto oldest =
            std::min_element(list.begin(), list.end() - 1,
                             [](const auto &a, const auto &b) { return a.lastUsed < b.lastUsed; });
        list.erase(oldest);
    }
}

void SessionStore::restore(const QString &deviceKey, Entry entry)
{
    // The cap is not applied here; a longer restored list is cut down by the next add(), which is
    // why that one loops.
    m_sessions[deviceKey].push_back(std::move(entry));
}

void SessionStore::drop(const QString &deviceKey)
{
    m_sessions.erase(deviceKey);
}

void SessionStore::clear()
{
    m_sessions.clear();
}

SessionStore::Entry *SessionStore::forSending(const QString &deviceKey)
{
    const auto it = m_sessions.find(deviceKey);
    if (it == m_sessions.end() || it->second.empty())
        return nullptr;
    Entries &list = it->second;
    auto chosen = list.begin();
    for (auto entry = list.begin() + 1; entry != list.end(); ++entry) {
        if (entry->lastUsed > chosen->lastUsed ||
            (entry->lastUsed == chosen->lastUsed && entry->created > chosen->created))
            chosen = entry;
    }
    // Points into the list, so it must not be kept across an add(), restore(), drop() or clear()
    // for this key.
    return &*chosen;
}

std::vector<SessionStore::Entry *> SessionStore::inOrder(const QString &deviceKey)
{
    std::vector<Entry *> order;
    const auto it = m_sessions.find(deviceKey);
    if (it != m_sessions.end()) {
        for (Entry &entry : it->second)
            order.push_back(&entry);
    }
    return order;
}

std::vector<SessionStore::Entry *> SessionStore::newestFirst(const QString &deviceKey)
{
    std::vector<Entry *> order = inOrder(deviceKey);
    // A stable sort is needed to keep sessions with equal times in their list order.
    std::stable_sort(order.begin(), order.end(),
                     [](const Entry *a, const Entry *b) { return a->lastUsed > b->lastUsed; });
    return order;
}

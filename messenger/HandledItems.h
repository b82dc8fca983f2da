#pragma once

#include <QList>
#include <QSet>

// The inbox items this device has handled, oldest first, for recognising
// an item the server sends again. Bounded when a new one is remembered; a
// stored list is taken as it is.
class HandledItems {
public:
    static constexpr qsizetype kLimit = 1000;

    bool contains(qint64 id) const { return m_set.contains(id); }
    // Remembers a newly handled item; the oldest go beyond the limit.
    void remember(qint64 id)
    {
        if (!add(id))
            return;
        while (m_order.size() > kLimit)
            m_set.remove(m_order.takeFirst());
    }
    // An item as the device file lists it.
    void restore(qint64 id) { add(id); }
    const QList<qint64> &ids() const { return m_order; }
    void clear()
    {
        m_order.clear();
        m_set.clear();
    }

private:
    bool add(qint64 id)
    {
        if (m_set.contains(id))
            return false;
        m_order.append(id);
        m_set.insert(id);
        return true;
    }

    QList<qint64> m_order;
    QSet<qint64> m_set;
};

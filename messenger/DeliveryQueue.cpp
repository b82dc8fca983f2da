/*
 * Decides which outgoing message starts next and remembers what became of the earlier ones. A
 * message enters m_waiting through enqueue() or putBack(), moves to m_current in startNext() and
 * leaves it in finish(), which keeps a copy in m_unconfirmed if it was sent but not confirmed. The
 * caller supplies the time and moves a started delivery's step along; startNext() depends on both.
 */
#include "messenger/DeliveryQueue.h"

#include <algorithm>
#include <utility>

void DeliveryQueue::enqueue(const QString &messageId, int peer, bool again, bool unanswered)
{
    OutgoingDelivery d;
    d.messageId = messageId;
    d.peer = peer;
    // The removal stands first so that it runs even when `again` is true; the other way round, the
    // short circuit would leave the id in the set.
    d.again = m_takenBefore.remove(messageId) || again;
    d.unanswered = unanswered;
    if (d.again)
        insertAhead(d);
    else
        m_waiting.append(d);
}

void DeliveryQueue::putBack(const OutgoingDelivery &delivery)
{
    OutgoingDelivery d = delivery;
    d.step = OutgoingDelivery::Step::Waiting;
    d.claimError.clear();
    insertAhead(d);
}

void DeliveryQueue::insertAhead(OutgoingDelivery delivery)
{
    // Behind the messages sent again that wait already, which went first
    // before it.
    qsizetype at = 0;
    // With A and B sent again and C new, the entry lands at index 2, before C. Entries sent again
    // thus keep their own order.
    while (at < m_waiting.size() && m_waiting.at(at).again)
        ++at;
    m_waiting.insert(at, std::move(delivery));
}

std::shared_ptr<OutgoingDelivery> DeliveryQueue::startNext(qint64 now)
{
    // A delivery just started still has the step Waiting and counts as preparing, so a second call
    // returns null until the caller sets Posting.
    const bool preparing = std::any_of(m_current.cbegin(), m_current.cend(), [](const auto &d) {
        return d->step != OutgoingDelivery::Step::Posting;
    });
    if (preparing)
        return nullptr;
    // Each chat's first waiting message stands for its chat.
    QSet<int> passed;
    for (qsizetype i = 0; i < m_waiting.size(); ++i) {
        const OutgoingDelivery &d = m_waiting.at(i);
        if (passed.contains(d.peer))
            continue;
        // Marked before the checks below, so a first message held by its time also holds the later
        // ones of its chat. At 100, with peer 1 held until 500, peer 2 starts instead.
        passed.insert(d.peer);
        if (currentOf(d.peer) || d.notBefore > now)
            continue;
        // takeAt() ends the life of what `d` refers to; only `started` may be used from here on.
        auto started = std::make_shared<OutgoingDelivery>(m_waiting.takeAt(i));
        started->notBefore = 0;
        m_current.append(started);
        return started;
    }
    return nullptr;
}

qint64 DeliveryQueue::nextStart() const
{
    qint64 next = 0;
    QSet<int> passed;
    for (const OutgoingDelivery &d : m_waiting) {
        if (passed.contains(d.peer))
            continue;
        passed.insert(d.peer);
        if (d.notBefore > 0 && !currentOf(d.peer) && (next == 0 || d.notBefore < next))
            next = d.notBefore;
    }
    return next;
}

void DeliveryQueue::endWaits()
{
    for (OutgoingDelivery &d : m_waiting)
        d.notBefore = 0;
}

bool DeliveryQueue::isCurrent(const std::shared_ptr<OutgoingDelivery> &delivery) const
{
    return delivery && m_current.contains(delivery);
}

std::shared_ptr<OutgoingDelivery> DeliveryQueue::currentOf(int peer) const
{
    for (const auto &d : m_current) {
        if (d->peer == peer)
            return d;
    }
    return nullptr;
}

void DeliveryQueue::finish(const std::shared_ptr<OutgoingDelivery> &delivery, bool sent,
                           bool confirmed)
{
    if (!isCurrent(delivery))
        return;
    m_current.removeAll(delivery);
    // Drops an older record of the same id, so that a message sent again is not listed twice.
    confirm(delivery->messageId);
    if (sent)
        m_takenBefore.remove(delivery->messageId);
    else if (delivery->again)
        m_takenBefore.insert(delivery->messageId);
    if (!sent || confirmed)
        return;
    OutgoingDelivery waiting = *delivery;
    waiting.step = OutgoingDelivery::Step::Waiting;
    waiting.claimError.clear();
    m_unconfirmed.append(waiting);
    // One entry is added per call, so removing one is enough: 201 becomes 200.
    if (m_unconfirmed.size() > kMaxUnconfirmed)
        m_unconfirmed.removeFirst();
}

void DeliveryQueue::confirm(const QString &messageId)
{
    m_unconfirmed.removeIf([&](const OutgoingDelivery &d) { return d.messageId == messageId; });
}

bool DeliveryQueue::dropUnanswered(const QString &messageId)
{
    return m_waiting.removeIf([&](const OutgoingDelivery &d) {
        return d.unanswered && d.messageId == messageId;
    }) > 0;
}

bool DeliveryQueue::awaits(int peer) const
{
    return std::any_of(m_unconfirmed.cbegin(), m_unconfirmed.cend(),
                       [peer](const OutgoingDelivery &d) { return d.peer == peer; });
}

QList<OutgoingDelivery> DeliveryQueue::takeUnconfirmed(int peer)
{
    QList<OutgoingDelivery> taken;
    m_unconfirmed.removeIf([&](const OutgoingDelivery &d) {
        if (d.peer != peer)
            return false;
        taken.append(d);
        return true;
    });
    return taken;
}

QList<OutgoingDelivery> DeliveryQueue::takeWaiting()
{
    return std::exchange(m_waiting, {});
}

void DeliveryQueue::forEachUnsettled(const std::function<void(OutgoingDelivery &)> &visit)
{
    // `visit` may change a delivery but must not add to or remove from the queue, which would
    // upset these loops.
    for (const auto &d : std::as_const(m_current))
        visit(*d);
    for (OutgoingDelivery &d : m_waiting)
        visit(d);
}

void DeliveryQueue::clear()
{
    m_waiting.clear();
    m_current.clear();
    m_unconfirmed.clear();
    m_takenBefore.clear();
}

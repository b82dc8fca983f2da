#include "messenger/DeliveryQueue.h"

#include <algorithm>
#include <utility>

void DeliveryQueue::enqueue(const QString &messageId, int peer, bool again)
{
    OutgoingDelivery d;
    d.messageId = messageId;
    d.peer = peer;
    d.again = m_takenBefore.remove(messageId) || again;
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
    while (at < m_waiting.size() && m_waiting.at(at).again)
        ++at;
    m_waiting.insert(at, std::move(delivery));
}

std::shared_ptr<OutgoingDelivery> DeliveryQueue::startNext()
{
    if (m_current || m_waiting.isEmpty())
        return nullptr;
    m_current = std::make_shared<OutgoingDelivery>(m_waiting.takeFirst());
    return m_current;
}

void DeliveryQueue::finish(bool sent, bool confirmed)
{
    if (!m_current)
        return;
    const std::shared_ptr<OutgoingDelivery> done = std::exchange(m_current, nullptr);
    confirm(done->messageId);
    if (sent)
        m_takenBefore.remove(done->messageId);
    else if (done->again)
        m_takenBefore.insert(done->messageId);
    if (!sent || confirmed)
        return;
    OutgoingDelivery waiting = *done;
    waiting.step = OutgoingDelivery::Step::Waiting;
    waiting.claimError.clear();
    m_unconfirmed.append(waiting);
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

void DeliveryQueue::clear()
{
    m_waiting.clear();
    m_current.reset();
    m_unconfirmed.clear();
    m_takenBefore.clear();
}

#pragma once

#include <QList>
#include <QSet>
#include <QString>

#include <memory>

// One message of this user on its way out: to whom, in which attempt and
// step, and what the server said when the peer's keys could not be had.
// The queue keeps the record; a MessageDelivery runs its steps (device
// lists, sessions, sealing, the post) and moves it along.
struct OutgoingDelivery {
    enum class Step {
        Waiting,  // queued behind others
        Devices,  // fetching the device lists
        Sessions, // claiming keys for devices without a session
        Posting,  // sealed copies handed to the server
    };

    QString messageId;
    int peer = 0;
    int attempt = 0; // 0, then once more per "devices_changed"
    // The server took it before: it goes again to devices of the peer that
    // came since, and keeps its first time and place.
    bool again = false;
    Step step = Step::Waiting;
    // Why the peer's key claim failed; said when no copy reaches the peer.
    QString claimError;
    // A post of it went out and no answer came: the server may have taken
    // it. It goes again under its id until an answer or the peer's
    // confirmation settles it; meanwhile it never shows as failed for want
    // of an answer.
    bool unanswered = false;
};

// The messages of this run on their way out, one at a time in the order
// written, and those the server took that no device of the peer has
// confirmed yet (oldest first, bounded): when the peer's devices change,
// these go again, ahead of the messages written since, so that they go in
// the order they went first.
class DeliveryQueue {
public:
    static constexpr qsizetype kMaxUnconfirmed = 200;

    // A message the server took before in this run (one sent again that
    // failed, then retried) goes as one sent again.
    void enqueue(const QString &messageId, int peer, bool again = false);
    // A delivery that gave way to messages sent again: it goes right after
    // them, before every message written later.
    void putBack(const OutgoingDelivery &delivery);
    // The next waiting delivery, now the current one; null while one is
    // under way or none waits.
    std::shared_ptr<OutgoingDelivery> startNext();
    // True while `delivery` is still the one under way (not ended, not
    // cleared).
    bool isCurrent(const std::shared_ptr<OutgoingDelivery> &delivery) const
    {
        return delivery && delivery == m_current;
    }
    // Ends the current delivery; one the server took waits for the peer's
    // confirmation unless `confirmed`.
    void finish(bool sent, bool confirmed);
    // A device of the peer confirmed the message.
    void confirm(const QString &messageId);
    // The peer confirmed a message that waits to go again for want of an
    // answer: it need not go. True when one was taken out.
    bool dropUnanswered(const QString &messageId);
    // Whether a message to this user waits for confirmation.
    bool awaits(int peer) const;
    // The unconfirmed messages to this peer, no longer waiting.
    QList<OutgoingDelivery> takeUnconfirmed(int peer);
    // Every delivery that has not started; the queue keeps none of them.
    QList<OutgoingDelivery> takeWaiting();
    void clearUnconfirmed() { m_unconfirmed.clear(); }
    void clear();

private:
    void insertAhead(OutgoingDelivery delivery);

    QList<OutgoingDelivery> m_waiting;
    std::shared_ptr<OutgoingDelivery> m_current;
    QList<OutgoingDelivery> m_unconfirmed;
    // Messages sent again that failed: the server had taken them before.
    QSet<QString> m_takenBefore;
};

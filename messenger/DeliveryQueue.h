#pragma once

#include <QList>
#include <QSet>
#include <QString>

#include <functional>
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
    // Posts of it that got no answer in a row, for the growing wait before
    // the next one.
    int unansweredPosts = 0;
    // When it may go again (the service's monotonic clock, ms); 0: at once.
    qint64 notBefore = 0;
    // Since when a post of it waits for an answer (monotonic ms); 0 while
    // none does.
    qint64 postedAt = 0;
    // Its bubble says that it is still being tried.
    bool toldStillTrying = false;
};

// The messages of this run on their way out, and those the server took that
// no device of the peer has confirmed yet (oldest first, bounded): when the
// peer's devices change, these go again, ahead of the messages written
// since, so that they go in the order they went first.
//
// Each chat's messages go one at a time, in the order written; one that
// waits for an answer holds only its own chat. Of all chats, one message at
// a time is prepared (device lists, keys, sealing): the next one starts once
// the one before was handed to the server.
class DeliveryQueue {
public:
    static constexpr qsizetype kMaxUnconfirmed = 200;

    // A message the server took before in this run (one sent again that
    // failed, then retried) goes as one sent again. `unanswered`: a post of
    // it may have reached the server already.
    void enqueue(const QString &messageId, int peer, bool again = false, bool unanswered = false);
    // A delivery that gave way to messages sent again, or that waits to go
    // again for want of an answer: it goes right after the messages sent
    // again, before every message of its chat written later.
    void putBack(const OutgoingDelivery &delivery);
    // The next waiting delivery that may start at `now` (monotonic ms), now
    // under way; null while another one is being prepared, or when none of
    // a chat without a delivery under way may go yet.
    std::shared_ptr<OutgoingDelivery> startNext(qint64 now = 0);
    // When the first delivery held only by its wait may start; 0 when none
    // waits for a time.
    qint64 nextStart() const;
    // Lets every delivery that waits for a time go at once.
    void endWaits();
    // True while `delivery` is still under way (not ended, not cleared).
    bool isCurrent(const std::shared_ptr<OutgoingDelivery> &delivery) const;
    // The delivery under way to this peer; null when none is.
    std::shared_ptr<OutgoingDelivery> currentOf(int peer) const;
    // Ends a delivery under way; one the server took waits for the peer's
    // confirmation unless `confirmed`.
    void finish(const std::shared_ptr<OutgoingDelivery> &delivery, bool sent, bool confirmed);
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
    // The deliveries under way and those that wait to start.
    void forEachUnsettled(const std::function<void(OutgoingDelivery &)> &visit);
    void clearUnconfirmed() { m_unconfirmed.clear(); }
    void clear();

private:
    void insertAhead(OutgoingDelivery delivery);

    QList<OutgoingDelivery> m_waiting;
    QList<std::shared_ptr<OutgoingDelivery>> m_current;
    QList<OutgoingDelivery> m_unconfirmed;
    // Messages sent again that failed: the server had taken them before.
    QSet<QString> m_takenBefore;
};

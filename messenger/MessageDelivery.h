#pragma once

#include "core/Job.h"
#include "messenger/DeliveryQueue.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class ChatDeviceSetup;
class MessengerHistory;

// One message of this user on its way out, from its entry in the history to
// the server's answer: the device lists of the peer and of this user, the
// key claims for devices without a session, the sealed copies and their
// franking commitment, the device file on disk, the post, and when the
// server says the devices changed, the same message once more to the
// devices it lists now (up to two times). A device the server lists before
// it published its keys (one that registers stores its keys first, then
// publishes them) is asked for its keys again a few times, at growing
// intervals; the server refuses a message without a copy for it. Such a
// device is waited for once per device list: when it still has no keys,
// the message fails ("peer_device_not_ready", or "own_device_not_ready"
// for a device of this user) without being posted, and so do the next ones
// at once, after one claim, until its keys come or the list changes. A run
// ends with the entry settled:
// "sent" (or "delivered" when the peer confirmed it meanwhile) with the
// server's time, or "failed" with the error code, which failureText()
// holds too. One exception: a post that went out and got no answer (the
// server stalled, the path to it broke) leaves the server holding the
// message or not. Then the entry stays "sending" (its error "unanswered",
// which a later load of the history reads as "unconfirmed"), the record is
// marked unanswered and the run fails with kUnanswered, for the queue to send it
// again under its id (a device that has it ignores the second copy). A
// later run of such a message ends the same way while no answer comes,
// also when it cannot reach the server at all; only an answer settles it.
// The mark "unanswered" is on disk before any post is handed over: from
// then on the message may have left.
//
// The queue's record of the message (id, peer, attempt, step) is shared
// with the queue, which picks the next message once this one has ended.
// A cancelled run (the service stopped) leaves the entry as it is: still
// "sending", which the next load of the history turns into "interrupted"
// when no post of it was handed over, else into "unconfirmed". Answers that
// come after the end are dropped.
class MessageDelivery : public Job {
    Q_OBJECT
public:
    using Reply = std::function<void(bool ok, int status, const QJsonObject &reply)>;

    // What the delivery needs of the service around it.
    struct Wiring {
        ChatDeviceSetup *device = nullptr;
        MessengerHistory *history = nullptr;
        int ownUserId = 0;
        // Requests that a stop of the service drops.
        std::function<void(const QString &path, const QJsonObject &body, Reply)> post;
        // The first wait for a listed device's keys; each further one is
        // twice as long.
        int keyWaitMs = kKeyWaitMs;
    };

    // How often one message goes again when the server says the devices
    // changed; after that it fails with "devices_changed".
    static constexpr int kMaxResends = 2;
    // How often one run asks again for the keys of listed devices that had
    // none; with the first wait of 250 ms, about eight seconds in all.
    static constexpr int kMaxKeyWaits = 5;
    static constexpr int kKeyWaitMs = 250;
    // The failure of a run whose post got no answer.
    static constexpr QLatin1String kUnanswered{"unanswered"};

    MessageDelivery(std::shared_ptr<OutgoingDelivery> record, Wiring wiring,
                    QObject *parent = nullptr);

    const std::shared_ptr<OutgoingDelivery> &record() const { return m_record; }
    QString messageId() const { return m_record->messageId; }
    int peer() const { return m_record->peer; }
    int attempt() const { return m_record->attempt; }
    OutgoingDelivery::Step step() const { return m_record->step; }
    // The peer confirmed the message before the server's answer came: its
    // entry stays "delivered" and nothing waits for a confirmation.
    bool confirmed() const { return m_confirmed; }

    // Begins the run with the chat device there is now.
    void start();
    void cancel() override;

Q_SIGNALS:
    void stepChanged(OutgoingDelivery::Step step);
    // The server took the message; `serverTime` is its time of the message.
    void sent(qint64 serverTime);
    void failed(const QString &code);
    // The server refused the message, or the peer has no device to send
    // to, for a reason the service acts on ("device_not_bound", "muted",
    // "peer_not_ready", ...); the run then fails with that code.
    void refused(const QString &code);
    // The post went out and no answer came: the entry stays "sending"; the
    // run then fails with kUnanswered.
    void unanswered();
    // A post is handed to the network now (the mark that it may have left
    // is on disk).
    void handedOver();

private:
    void setStep(OutgoingDelivery::Step step);
    // True while the run goes on with the chat device it started with; a
    // replaced device ends it as "lost".
    std::function<bool()> alive();
    void fetchLists();
    // Goes on with `next` once the user's device list is fresh; a list that
    // cannot be fetched fails the delivery as "offline".
    void listThen(int userId, std::function<void()> next);
    void claimKeys();
    // Asks for the keys again after the next wait.
    void waitForKeys();
    // How a claim of keys went: whether it was answered, the error code
    // when it was not, and which of the devices asked for came without a
    // key.
    struct Claim {
        bool answered = false;
        QString error;
        QStringList withoutKey;
    };
    void ensureSessions(int userId, std::function<void(const Claim &)> callback);
    void seal();
    // Writes what must be on disk before the post leaves, then posts.
    void handOver(const QJsonObject &body);
    void post(const QJsonObject &body);
    void finish(bool ok, const QString &error, qint64 serverTime);
    // Ends the run without settling the entry: the server may have it.
    void endUnanswered();

    std::shared_ptr<OutgoingDelivery> m_record;
    Wiring m_wiring;
    // The chat device the run started with.
    int m_device = 0;
    bool m_confirmed = false;
    // Waits for keys in this run.
    int m_keyWaits = 0;
};

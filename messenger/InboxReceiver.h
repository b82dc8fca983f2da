#pragma once

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <functional>

class ChatDeviceSetup;
class ChatFilter;
class MessengerCrypto;
class MessengerHistory;

// Receiving for this chat device: fetches the inbox page by page, opens and
// checks every item, stores its message in the history and acknowledges the
// items only once the chats they went into and the device file that counts
// them as handled are on disk. A message whose chat could not be written
// waits in memory and is acknowledged after a later write succeeded.
class InboxReceiver : public QObject {
    Q_OBJECT
public:
    using Reply = std::function<void(bool ok, int status, const QJsonObject &reply)>;
    using Done = std::function<void(bool ok)>;

    // What receiving needs of the service around it; the chat device (its
    // keys, device lists, key stock and device file) it uses directly.
    struct Wiring {
        // True while the service runs with a chat device that is set up.
        std::function<bool()> ready;
        std::function<void(const QString &path, Reply)> get;
        std::function<void(const QString &path, const QJsonObject &body, Reply)> post;
        // A message from this device did not open: its session is repaired.
        std::function<void(int userId, const QString &deviceId)> repairSession;
        std::function<void(int peer, const QString &notice)> addNotice;
        std::function<qint64()> now;
        std::function<qint64()> monotonicNow;
        // A round (fetch, store, acknowledge) ended: whether it stored a
        // message that was not here, the requests its fetch cost (the page
        // and the device lists it needed), and whether the server holds
        // more (its page said so, or a fetch was asked for meanwhile). The
        // next page waits for the owner's pace; without one it is fetched
        // at once.
        std::function<void(bool brought, int cost, bool more)> roundEnded;
    };

    InboxReceiver(MessengerHistory *history, const ChatFilter *filter, ChatDeviceSetup *device,
                  Wiring wiring, QObject *parent = nullptr);

    // How often a write that failed for the disk (a full disk) is tried
    // again while messages wait for it.
    static constexpr int kDiskRetryMs = 5000;
    // How long a sender's device list that came back without the device
    // an item names counts as the answer for that device: its items are
    // dropped meanwhile without asking again (a hostile or broken server
    // would cost a list per page). A change of the list ends it sooner.
    static constexpr qint64 kUnlistedDeviceMs = 300000;
    static constexpr qsizetype kMaxUnlistedDevices = 200;

    void setOwnUserId(int userId) { m_ownUserId = userId; }
    void setDiskRetryInterval(int ms) { m_diskRetry.setInterval(ms); }
    void fetch();
    // Forgets what is under way and what waits; answers still in flight
    // are dropped.
    void reset();
    // The server registered this device anew and numbers its items from the
    // start: ids of items still under way or waiting mean other items now,
    // so none of them is acknowledged. The server no longer holds those
    // items, so nothing waits for them either.
    void forgetItemNumbers();
    // The user's device list changed on the server: a device it lacked may
    // be there now.
    void listChanged(int userId);
    // Received messages are not acknowledged because a file could not be
    // written: their chat, or the device file that counts them as handled.
    // The write is tried again every few seconds until it succeeds.
    bool waitsForDisk() const { return !m_unstoredItems.isEmpty() || m_unwrittenCount; }
    // A received message waits in memory for its chat's write: the device
    // file must keep the state that opens it when it comes again, so no
    // device file is written until it is on disk.
    bool holdsUnstored() const { return !m_unstoredItems.isEmpty(); }
    // Writes the chats of waiting messages again; those now on disk are
    // acknowledged as after a fetch. Nothing while a round is under way.
    void storeHeld();
    // Messages were opened and their chats are being written: the sessions
    // that opened them have moved on, so no device file may be written with
    // that state before the chats are on disk.
    bool storing() const { return m_storing; }
    // A round (fetch, store, acknowledge) is under way.
    bool busy() const { return m_busy; }

Q_SIGNALS:
    // A message of the peer was stored.
    void messageArrived(int peer);
    // storing() turned false.
    void storingEnded();
    void diskWaitChanged();

private:
    // One inbox item and the chat it went into (0: none).
    struct HandledItem {
        qint64 id = 0;
        int chat = 0;
    };

    void processItems(const QJsonArray &items, bool more, bool second);
    // The chat the item went into, 0 for none, -1 when it is left for the
    // next fetch.
    int handleItem(const QJsonObject &item, qint64 id);
    void finishItems(const QList<HandledItem> &handled, const QSet<int> &unsaved, bool more);
    void acknowledge(const QJsonArray &ids, bool next);
    // The round is over; `next`: the server holds more. A fetch asked for
    // meanwhile counts as more unless the round failed (`failed`).
    void endRound(bool next, bool failed = false);
    bool unlistedLately(int userId, const QString &deviceId) const;
    void rememberUnlisted(int userId, const QString &deviceId);
    // Whether a message of this sender with this id was opened here before:
    // its chat holds it, or this run opened it (a control message, or one
    // that went into no chat).
    bool opened(int chat, int from, const QString &messageId);
    void rememberOpened(int from, const QString &messageId);
    // True while an answer that `round` and `device` captured still counts.
    bool current(int round, int device) const;
    void endStoring();
    // Follows waitsForDisk(): the signal and the retry timer.
    void diskWaitUpdated();
    void retryForDisk();

    MessengerHistory *m_history;
    const ChatFilter *m_filter;
    ChatDeviceSetup *m_device;
    Wiring m_wiring;
    int m_ownUserId = 0;
    int m_round = 0; // counts resets
    bool m_busy = false;
    bool m_again = false;
    bool m_storing = false;
    // Of the round under way: a message that was not here was stored, and
    // the requests it cost.
    bool m_brought = false;
    int m_cost = 0;
    // Devices the sender's fresh list lacked: user/device -> when.
    QHash<QString, qint64> m_unlisted;
    QList<QString> m_unlistedOrder;
    // Device lists whose fetch failed in this inbox batch: items from such
    // senders wait for the next fetch instead of being dropped.
    QSet<int> m_unansweredLists;
    // Inbox items whose message is in memory but whose chat could not be
    // written yet: item id -> chat.
    QHash<qint64, int> m_unstoredItems;
    // The device file that counts the last batch as handled was not written:
    // its items wait, unacknowledged, until a fetch brings them again.
    bool m_unwrittenCount = false;
    bool m_waitedForDisk = false;
    QTimer m_diskRetry;
    // The messages opened in this run, oldest first, bounded: sender and
    // message id.
    QSet<QString> m_openedIds;
    QList<QString> m_openedOrder;
};

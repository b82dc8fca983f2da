#pragma once

#include "core/EventPace.h"
#include "core/Job.h"
#include "messenger/ChatFilter.h"
#include "messenger/DeliveryQueue.h"
#include "messenger/MessengerPolicy.h"
#include "messenger/RetryDelay.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <map>
#include <memory>

class ChatDeviceSetup;
class ChatMessageModel;
class ChatSignOut;
class InboxReceiver;
class MessageDelivery;
class MessengerHistory;
class WebSocketClient;
struct ChatEntry;

// The end-to-end encrypted one-to-one chat between friends: the moderation
// policy and the text filter, this computer's chat device and the device
// lists, sending and receiving through the web API and the channel, the
// encrypted local history and the list model of the open chat. One instance
// lives for the whole run (context property `messengerService`); everything
// runs on the GUI thread but the writes of the chat files and of the device
// file, each on a writer thread of its own in the order queued.
//
// The jobs are objects of their own where they have state of their own:
// this computer's chat device and the device lists (ChatDeviceSetup),
// receiving (InboxReceiver), the messages on their way out (DeliveryQueue,
// one MessageDelivery each), the history (MessengerHistory) and the keys
// (MessengerCrypto); this class holds the server's policy, wires the jobs
// and keeps the interface the views use.
//
// Replies that arrive after a stop are dropped by a generation counter that
// every request captures.
class MessengerService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool loaded READ loaded NOTIFY policyChanged)
    Q_PROPERTY(bool enabled READ enabled NOTIFY policyChanged)
    Q_PROPERTY(bool ageConfirmed READ ageConfirmed NOTIFY policyChanged)
    Q_PROPERTY(bool ageBlocked READ ageBlocked NOTIFY policyChanged)
    Q_PROPERTY(bool transportReady READ transportReady NOTIFY readyChanged)
    Q_PROPERTY(bool settingUp READ settingUp NOTIFY readyChanged)
    Q_PROPERTY(QString setupError READ setupError NOTIFY readyChanged)
    Q_PROPERTY(bool keysMissing READ keysMissing NOTIFY readyChanged)
    Q_PROPERTY(bool available READ available NOTIFY readyChanged)
    Q_PROPERTY(QString sendLock READ sendLock NOTIFY sendLockChanged)
    Q_PROPERTY(bool muted READ muted NOTIFY policyChanged)
    Q_PROPERTY(QString mutedReason READ mutedReason NOTIFY policyChanged)
    Q_PROPERTY(QDateTime mutedUntil READ mutedUntil NOTIFY policyChanged)
    Q_PROPERTY(bool accountBanned READ accountBanned NOTIFY policyChanged)
    Q_PROPERTY(int messagesPerMinute READ messagesPerMinute NOTIFY policyChanged)
    Q_PROPERTY(int maxLength READ maxLength CONSTANT)
    Q_PROPERTY(int retentionDays READ retentionDays NOTIFY policyChanged)
    Q_PROPERTY(int chatUserId READ chatUserId NOTIFY chatUserIdChanged)
    Q_PROPERTY(QObject *messages READ messages CONSTANT)
    Q_PROPERTY(int peerReady READ peerReady NOTIFY peerChanged)
    Q_PROPERTY(bool peerTyping READ peerTyping NOTIFY peerChanged)
    Q_PROPERTY(QVariantMap unread READ unread NOTIFY unreadChanged)
    Q_PROPERTY(int unreadTotal READ unreadTotal NOTIFY unreadChanged)
    Q_PROPERTY(QVariantList ownDevices READ ownDevices NOTIFY ownDevicesChanged)
    Q_PROPERTY(bool hasLocalHistory READ hasLocalHistory NOTIFY unreadChanged)
    Q_PROPERTY(int historyMaxHours READ historyMaxHours NOTIFY historyChanged)
    Q_PROPERTY(int historyChoice READ historyChoice NOTIFY historyChanged)
    Q_PROPERTY(int historyHours READ historyHours NOTIFY historyChanged)
    Q_PROPERTY(bool waitingForDisk READ waitingForDisk NOTIFY diskWaitChanged)
    // What the last sign-out could not remove (this computer's chat device
    // on the server, the chat keys and history here), in the user's words;
    // empty when it removed everything, and from the next sign-in on.
    Q_PROPERTY(QString signOutError READ signOutError NOTIFY signOutErrorChanged)

public:
    static constexpr int kMaxLength = 2000;
    static constexpr qint64 kPolicyThrottleMs = 5000;
    static constexpr qint64 kTypingThrottleMs = 3000;
    // Waits before a message whose post got no answer goes again.
    static constexpr int kFirstResendMs = 2000;
    static constexpr int kLongestResendMs = 60000;
    // The channel's announcements of a new message are paced more tightly
    // than the others, once they keep bringing nothing; one that brought a
    // message does not hold back the next (EventPace).
    static constexpr int kInboxEventSpacingMs = 2000;

    explicit MessengerService(QObject *parent = nullptr);
    ~MessengerService() override;

    // The launcher's channel, used to send typing notices. Not owned.
    void setWebSocket(WebSocketClient *webSocket) { m_webSocket = webSocket; }
    // Timer intervals and clocks, for tests.
    void setIntervals(int refreshMs, int inboxMs, int typingMs, int pruneMs);
    void setClocks(std::function<qint64()> wallMs, std::function<qint64()> monotonicMs);
    // How often a write that failed for the disk is tried again while
    // received messages wait for it.
    void setDiskRetryInterval(int ms);
    // Waits after a failed set-up of the chat device (growing from the
    // first to the longest; the short one after a chat was opened or a
    // device removed) and after a failed key upload.
    void setSetupRetryDelays(int firstMs, int longestMs, int soonMs);
    void setKeyRetryDelays(int firstMs, int longestMs);
    // Waits before a message whose post got no answer goes again, growing
    // from the first to the longest while no answer comes.
    void setResendDelays(int firstMs, int longestMs);
    // The spacing of the fetches the channel's announcements cost (policy,
    // device lists, and the inbox, which gets the shorter of this and its
    // own); see EventPace.
    void setEventSpacing(int ms);
    // A fetch for an announcement waits for its time.
    bool eventFetchWaiting() const;
    // The timers the paces of the announcements wait with (tests drive
    // them with the monotonic clock of setClocks); `make` is given the pace
    // whose due() the timer's end calls.
    void setPaceTimers(std::function<EventPace::Timer(EventPace &pace)> make);
    // How long a sign-out waits for the server to remove the chat device.
    void setSignOutWait(int ms);

    bool loaded() const { return m_loaded; }
    bool enabled() const { return m_policy.enabled; }
    bool ageConfirmed() const { return m_policy.ageConfirmed; }
    bool ageBlocked() const { return m_policy.ageBlocked; }
    bool transportReady() const;
    // An inbox round is under way: tests wait for the start's own round
    // before a peer writes, or that round may take the peer's messages.
    bool receiving() const;
    bool settingUp() const;
    QString setupError() const;
    // This computer's chat works, but the server holds none of its keys, so
    // no friend's message can reach it (nor this user's other computers)
    // until the upload, which is being tried again, succeeds.
    bool keysMissing() const;
    bool available() const { return sendLock().isEmpty(); }
    // Why this user cannot write now, the first reason that holds; empty
    // when writing is possible. The view's lock text and send() both read
    // it: "loading", "banned", "disabled", "age_blocked", "age_required",
    // "too_many_devices", "unreachable", "setting_up" or "muted".
    QString sendLock() const;
    bool muted() const { return m_policy.muted; }
    QString mutedReason() const { return m_policy.mutedReason; }
    QDateTime mutedUntil() const { return m_policy.mutedUntil; }
    bool accountBanned() const { return m_policy.accountBanned; }
    int messagesPerMinute() const { return m_policy.messagesPerMinute; }
    int maxLength() const { return kMaxLength; }
    int retentionDays() const { return m_policy.retentionDays; }
    int chatUserId() const { return m_chatUserId; }
    QObject *messages() const;
    ChatMessageModel *model() const { return m_model; }
    MessengerHistory *history() const { return m_history; }
    int peerReady() const { return m_peerReady; }
    bool peerTyping() const { return m_peerTyping; }
    // Counts of the chats the user can open (see setChatOpenable).
    QVariantMap unread() const;
    int unreadTotal() const;
    // Which peers' chats the views can open: a count without a row to open
    // and read it would stand for good, so unread and unreadTotal leave the
    // others out (a blocked or removed friend's messages stay unread in the
    // history and count again once the friendship is back). Without a test
    // every chat counts.
    void setChatOpenable(std::function<bool(int peer)> openable);
    QVariantList ownDevices() const;
    bool hasLocalHistory() const;
    int historyMaxHours() const { return m_policy.historyHours; }
    int historyChoice() const;
    int historyHours() const;
    QString storageDir() const;
    QString deviceId() const;
    // Received messages wait, unacknowledged, for room on the disk (and
    // with them what this user sends meanwhile).
    bool waitingForDisk() const;
    QString signOutError() const;

    Q_INVOKABLE void setHistoryHours(int hours);
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void openChat(int userId);
    Q_INVOKABLE void closeChat();
    Q_INVOKABLE QVariantMap checkMessage(const QString &text, const QString &linkMarker) const;
    Q_INVOKABLE QString richText(const QString &body) const;
    Q_INVOKABLE bool openLink(const QString &url) const;
    Q_INVOKABLE void confirmAge();
    Q_INVOKABLE bool send(const QString &text, const QString &linkMarker);
    Q_INVOKABLE void retry(const QString &messageId);
    Q_INVOKABLE void report(const QString &messageId, const QString &reason, const QString &note);
    Q_INVOKABLE void markRead();
    Q_INVOKABLE void typing();
    Q_INVOKABLE void loadOwnDevices();
    Q_INVOKABLE void removeDevice(const QString &deviceId);

public Q_SLOTS:
    void start();
    void stop();
    // The user signs out, while the session still holds its token: the
    // chat stops, and this computer's chat device is removed on the server
    // (a sign-out leaves none behind to count toward the user's devices or
    // be encrypted for). `done` runs once the server answered, or after a
    // few seconds without an answer; what could not be removed is noted
    // and removed later (ChatSignOut).
    void prepareSignOut(std::function<void()> done);
    // The user signed out: this user's chat keys and history go.
    void onSignedOut();
    // The channel authenticated. Only the first authentication of a
    // channel connection counts: a server that repeats it costs nothing.
    void onTransportConnected();
    // The channel went down; its next authentication is a new connection.
    void onTransportDown();
    // The channel's messages. What announces a change on the server
    // (policy, inbox, device lists) fetches it paced (EventPace): at once
    // while the fetches bring something new, every few seconds while they
    // keep bringing nothing.
    void handleWsMessage(const QJsonObject &message);
    // The answer of the chat test may have changed for some peer.
    void chatOpenableChanged();

Q_SIGNALS:
    void policyChanged();
    void readyChanged();
    // With every policyChanged and readyChanged.
    void sendLockChanged();
    void chatUserIdChanged();
    // Every valid openChat, whether or not it changed the open chat.
    void chatRequested(int userId);
    void peerChanged();
    void unreadChanged();
    void ownDevicesChanged();
    void historyChanged();
    void messageArrived(int peerUserId);
    // The server refused a message because the two are no longer friends:
    // the friends list this computer shows is out of date.
    void friendshipRefused();
    // send() or retry() could not send: "muted", "device_removed",
    // "not_available", or from send() "too_long" or "blocked".
    void sendRejected(const QString &code);
    void reportFinished(bool ok, bool verified, const QString &code);
    void ageConfirmFailed(const QString &code);
    void deviceRemoved(bool ok);
    void diskWaitChanged();
    void signOutErrorChanged();

private:
    using Reply = std::function<void(bool ok, int status, const QJsonObject &reply)>;
    using Done = std::function<void(bool ok)>;

    // Requests (the generation check lives here).
    void get(const QString &path, Reply callback);
    void post(const QString &path, const QJsonObject &body, Reply callback);
    void del(const QString &path, Done callback);
    qint64 nowMs() const;
    qint64 monotonicMs() const;

    // Policy and age.
    void applyPolicy(const QJsonObject &reply);
    // Asks for the policy at once (unthrottled); while one request is under
    // way, once more after its answer, so a burst costs two at most. False
    // when the service does not run.
    bool refreshNow();
    void requestPolicy();
    // The service runs and the policy lets this user set up a chat device.
    bool deviceAllowed() const;

    // What the chat device's set-up reports.
    void onDeviceReady();
    void onDevicesListed(int userId, bool hasDevices, bool gained, bool changed);
    // This computer's device was removed from another computer: nothing
    // waiting goes out from it, and the open chat is told.
    void onRemovedElsewhere();
    // Messages the server refused for this device are failed for its
    // removal.
    void markRefusedAsRemoved();

    // Sending: one MessageDelivery at a time, in the queue's order.
    void pumpQueue();
    // Why a message cannot go now, for sendRejected: "muted",
    // "device_removed" or "not_available".
    QString unavailableCode() const;
    // The delivery's refusal asks for something of the service (the device
    // registered again, the policy read again, the peer shown as not ready).
    void onDeliveryRefused(const QString &code);
    void onDeliveryEnded(MessageDelivery *delivery, Job::Status outcome);
    void sendControl(int userId, const QString &deviceId);
    // The peer's devices changed: what no device has confirmed yet goes
    // again to the devices the peer has now.
    void sendAgain(int peer);

    // A user's device list changed on the server: fetched now when it
    // matters to what this computer does (its own, the open chat's peer,
    // a peer a message waits for).
    // True when a list was asked for, whose answer the pace is told.
    bool fetchChangedDevices(int userId);
    EventPace &devicesPace(int userId);

    // Receiving. True when an inbox page was asked for (now, or after the
    // round under way).
    bool fetchInbox();
    void onMessageArrived(int peer);
    void addNotice(int peer, const QString &notice, const QString &arg = {});

    void pruneHistory();
    void setPeerReady(int value);

    ChatFilter m_filter;
    MessengerHistory *m_history = nullptr;
    ChatMessageModel *m_model = nullptr;
    ChatDeviceSetup *m_setup = nullptr;
    InboxReceiver *m_inbox = nullptr;
    ChatSignOut *m_signOut = nullptr;
    WebSocketClient *m_webSocket = nullptr;
    QTimer m_refreshTimer;
    QTimer m_inboxTimer;
    QTimer m_typingTimer;
    QTimer m_pruneTimer;

    // The last policy the server sent (defaults until one came); the age
    // answers also change with confirmAge().
    MessengerPolicy m_policy;
    bool m_loaded = false;
    int m_chatUserId = 0;
    std::function<bool(int)> m_chatOpenable;
    int m_peerReady = -1;
    bool m_peerTyping = false;

    bool m_started = false;
    int m_generation = 0;
    // The channel connection's first authentication was handled.
    bool m_channelCounted = false;
    bool m_policyBusy = false;
    bool m_policyAgain = false;
    EventPace m_policyPace;
    EventPace m_inboxPace;
    // Per user whose device list the channel announced changed.
    std::map<int, std::unique_ptr<EventPace>> m_devicesPaces;
    // Users whose list the last fetch found changed.
    QSet<int> m_devicesChanged;
    int m_eventSpacingMs = EventPace::kSpacingMs;
    std::function<EventPace::Timer(EventPace &)> m_paceTimers;
    int m_ownUserId = 0;
    qint64 m_lastPolicyRequestAt;
    qint64 m_lastTypingSentAt;
    DeliveryQueue m_deliveries;
    // The message on its way out now; the queue's current record is its.
    MessageDelivery *m_sending = nullptr;
    // A post got no answer: the queue waits before it sends that message
    // again (and the ones behind it, in their order).
    QTimer m_resendTimer;
    RetryDelay m_resendDelay{kFirstResendMs, kLongestResendMs};
    // The chat to tell about the removal, once one is open.
    bool m_removalUntold = false;
    // Messages the server refused because it no longer knew this device,
    // since it was last set up: when the device turns out removed, they can
    // never go from here.
    QList<OutgoingDelivery> m_refusedUnbound;
    std::function<qint64()> m_wallClock;
    std::function<qint64()> m_monotonicClock;
};

#include "FailingDeviceFile.h"
#include "LogCapture.h"
#include "MessengerPeer.h"
#include "MessengerServiceUsers.h"
#include "TestEnvironment.h"

#include "core/Config.h"
#include "devserver/DevWebSocketHub.h"
#include "devserver/MessengerArea.h"
#include "messenger/ChatEntry.h"
#include "messenger/CommitHook.h"
#include "messenger/MessengerHistory.h"
#include "messenger/MessengerService.h"
#include "messenger/MessengerWiring.h"
#include "network/ApiClient.h"
#include "network/AuthService.h"
#include "network/SessionManager.h"
#include "network/WebSocketClient.h"
#include "platform/DataProtection.h"

#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <atomic>
#include <optional>
#include <sys/stat.h>

namespace {

// Makes the protection secret unreadable while it lives (a folder stands in
// its place, which fails to open also for root).
class SecretUnreadable {
public:
    SecretUnreadable()
        : m_path(DataProtection::secretFilePath())
    {
        QFile::rename(m_path, m_path + ".saved");
        QDir().mkpath(m_path);
    }
    ~SecretUnreadable()
    {
        QDir(m_path).removeRecursively();
        QFile::rename(m_path + ".saved", m_path);
    }

private:
    QString m_path;
};

// Holds the first chat file write at its commit until released.
std::atomic<bool> g_chatCommitReached{false};
QSemaphore g_releaseCommit;

void holdChatCommit(const QString &path, bool committed)
{
    if (committed || !path.contains("/chats/") || path.endsWith("index.bin") ||
        g_chatCommitReached.exchange(true))
        return;
    g_releaseCommit.acquire();
}

// Makes the next chat file write fail at its commit: a folder has taken the
// file's place, so the new version cannot replace it.
std::atomic<bool> g_failChat{false};

void failChatCommit(const QString &path, bool committed)
{
    if (committed || !path.contains("/chats/") || path.endsWith("index.bin") ||
        !g_failChat.exchange(false))
        return;
    QFile::remove(path);
    QDir().mkdir(path);
}

// Holds the first device file write that follows a chat file's commit, at
// its own commit, until released.
std::atomic<bool> g_chatCommitted{false};
std::atomic<bool> g_deviceCommitReached{false};
QSemaphore g_releaseDeviceCommit;

void holdDeviceCommitAfterChat(const QString &path, bool committed)
{
    if (path.contains("/chats/") && !path.endsWith("index.bin") && committed)
        g_chatCommitted = true;
    if (committed || !path.endsWith("/device.bin") || !g_chatCommitted.load() ||
        g_deviceCommitReached.exchange(true))
        return;
    // Bounded, so that a write on the GUI thread fails the test instead of
    // hanging it.
    g_releaseDeviceCommit.tryAcquire(1, 20000);
}

// Counts the device file's commits, and once armed holds the first chat
// file write at its commit like holdChatCommit.
std::atomic<int> g_deviceCommits{0};
std::atomic<bool> g_holdChat{false};

void holdChatCountDevice(const QString &path, bool committed)
{
    if (committed && path.endsWith("/device.bin"))
        ++g_deviceCommits;
    if (g_holdChat.load())
        holdChatCommit(path, committed);
}

// While set, every chat file write fails at its commit, as on a full disk:
// a folder stands where the file goes. The test removes it for room again.
std::atomic<bool> g_diskFull{false};

void fullDiskForChats(const QString &path, bool committed)
{
    if (committed || !path.contains("/chats/") || path.endsWith("index.bin") || !g_diskFull.load())
        return;
    if (!QFileInfo(path).isDir()) {
        QFile::remove(path);
        QDir().mkdir(path);
    }
}

int folderMode(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

int countKind(const QList<ChatEntry> &list, const QString &kind)
{
    return int(std::count_if(list.begin(), list.end(),
                             [&](const ChatEntry &e) { return e.kind == kind; }));
}

} // namespace

// The messenger service against the in-process devserver, with a second
// chat device in the test as the peer.
class TestMessengerService : public QObject, private MessengerServiceUsers {
    Q_OBJECT

    QString userFolder() const
    {
        return MessengerCrypto::storageRoot() + "/" + QString::number(me);
    }

private Q_SLOTS:
    void init()
    {
        startService();
        // Only the inbox of a registered device answers; registrations
        // answered by a test control are not registered.
    }
    void cleanup() { stopService(); }

    void signOutWithChatOpen()
    {
        QVERIFY(startReady());
        QVERIFY(QDir(userFolder()).exists());
        svc->openChat(peerId);
        svc->loadOwnDevices();
        QTRY_COMPARE(svc->ownDevices().size(), 1);
        QVERIFY(svc->ownDevices().first().toMap().value("current").toBool());
        QSignalSpy chat(svc.get(), &MessengerService::chatUserIdChanged);
        svc->onSignedOut();
        QCOMPARE(svc->chatUserId(), 0);
        QCOMPARE(chat.count(), 1);
        QVERIFY(svc->ownDevices().isEmpty());
        QVERIFY(!QDir(userFolder()).exists());
        QVERIFY(!svc->available());
    }

    // Choosing a chat asks for it to be shown every time, also when it is
    // the one already open; an invalid id asks nothing.
    void chatRequestedOnEveryChoice()
    {
        QSignalSpy requested(svc.get(), &MessengerService::chatRequested);
        QSignalSpy changed(svc.get(), &MessengerService::chatUserIdChanged);
        svc->openChat(0);
        svc->openChat(-3);
        QCOMPARE(requested.count(), 0);
        svc->openChat(peerId);
        svc->openChat(peerId);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(requested.count(), 2);
        QCOMPARE(requested[1][0].toInt(), peerId);
        QCOMPARE(svc->chatUserId(), peerId);
    }

    void sessionEndKeepsDeviceAndHistory()
    {
        QVERIFY(startReady());
        const QString device = svc->deviceId();
        svc->stop();
        QVERIFY(QFile::exists(userFolder() + "/device.bin"));
        QVERIFY(startReady());
        QCOMPARE(svc->deviceId(), device);
    }

    int requestCount(const QByteArray &method, const QString &path) const
    {
        return int(dev->server().requestsTo(method, path).size());
    }

    // A server that repeats its authentication on one channel connection
    // (200 times here): only the first asks for the policy and the inbox,
    // and a set-up the server refused is not tried again for any of them.
    // A burst of policy pushes costs the request they start at once and one
    // more after them, which waits for the answer of the one under way.
    void repeatedAuthenticationCostsOneFetch_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::newRow("chat set up") << false;
        QTest::newRow("set-up refused for too many devices") << true;
    }
    void repeatedAuthenticationCostsOneFetch()
    {
        QFETCH(bool, refused);
        if (refused)
            dev->server().setOverride("POST", "/api/messenger/devices",
                                      DevOverride::answer(409, {{"code", "too_many_devices"}}, -1));
        // No wait of the set-up ends within the test.
        svc->setSetupRetryDelays(60000, 60000, 60000);
        WebSocketClient channel;
        AuthService auth(&channel);
        connectMessenger(*svc, auth, channel);
        QSignalSpy authenticated(&channel, &WebSocketClient::authenticated);
        QSignalSpy received(&channel, &WebSocketClient::messageReceived);
        svc->start();
        channel.connectToServer(dev->server().wsUrl(), SessionManager::instance().accessToken());
        QVERIFY(authenticated.wait(10000));
        // The start's policy and the connection's, and what they set off.
        QTRY_VERIFY_WITH_TIMEOUT(requestCount("GET", "/api/messenger/policy") == 2 &&
                                     !svc->settingUp() &&
                                     (refused ? svc->setupError() == "too_many_devices"
                                              : svc->transportReady() && !svc->receiving()),
                                 15000);
        QCOMPARE(requestCount("POST", "/api/messenger/devices"), 1);

        dev->server().clearRequests();
        const QJsonObject again{
            {"type", "auth_success"}, {"user_id", me}, {"friends", QJsonArray{}}};
        for (int i = 0; i < 200; ++i)
            QCOMPARE(dev->server().hub().sendToUser(me, again), 1);
        QTRY_COMPARE_WITH_TIMEOUT(authenticated.count(), 201, 20000);
        // A push after them on the same connection: its one request goes
        // after any they set off.
        area->setPolicy(me, {{"limits", QJsonObject{{"messages_per_minute", 77}}}});
        dev->server().hub().sendToUser(me, {{"type", "messenger_policy"}});
        QTRY_COMPARE(svc->messagesPerMinute(), 77);
        QCOMPARE(requestCount("GET", "/api/messenger/policy"), 1);
        QCOMPARE(requestCount("GET", "/api/messenger/inbox"), 0);
        QCOMPARE(requestCount("POST", "/api/messenger/devices"), 0);

        // Policy pushes while the policy request is held: that one request,
        // then one more once it is answered. (The pace's spacing has passed
        // since the push above, so the first of them asks at once.)
        QTest::qWait(kTestEventSpacingMs * 2);
        DevOverride held;
        held.hold = true;
        dev->server().setOverride("GET", "/api/messenger/policy", held);
        dev->server().clearRequests();
        received.clear();
        area->setPolicy(me, {{"limits", QJsonObject{{"messages_per_minute", 78}}}});
        for (int i = 0; i < 200; ++i)
            dev->server().hub().sendToUser(me, {{"type", "messenger_policy"}});
        QTRY_COMPARE_WITH_TIMEOUT(received.count(), 200, 20000);
        QTRY_COMPARE(dev->server().heldCount("GET", "/api/messenger/policy"), 1);
        dev->server().hub().sendToUser(me, {{"type", "messenger_devices"}, {"user_id", me}});
        QTRY_COMPARE(requestCount("GET", "/api/messenger/devices"), 1);
        QCOMPARE(requestCount("GET", "/api/messenger/policy"), 1);
        dev->server().clearOverrides();
        if (refused)
            dev->server().setOverride("POST", "/api/messenger/devices",
                                      DevOverride::answer(409, {{"code", "too_many_devices"}}, -1));
        QCOMPARE(dev->server().releaseHeld("GET", "/api/messenger/policy"), 1);
        QTRY_COMPARE(requestCount("GET", "/api/messenger/policy"), 2);
        QTRY_COMPARE(svc->messagesPerMinute(), 78);
        QCOMPARE(requestCount("POST", "/api/messenger/devices"), 0);

        // The channel goes and comes back: a new connection counts again.
        const int before = authenticated.count();
        dev->server().hub().dropUser(me);
        QTRY_COMPARE_WITH_TIMEOUT(authenticated.count(), before + 1, 20000);
        QTRY_COMPARE(requestCount("GET", "/api/messenger/policy"), 3);
        channel.disconnect();
    }

    void policyIsThrottled()
    {
        svc->start();
        QTRY_VERIFY(svc->loaded());
        dev->server().clearRequests();
        svc->refresh();
        svc->refresh();
        QTest::qWait(100);
        QCOMPARE(dev->server().requestsTo("GET", "/api/messenger/policy").size(), 0);
        svc->handleWsMessage({{"type", "messenger_policy"}});
        QTRY_COMPARE(dev->server().requestsTo("GET", "/api/messenger/policy").size(), 1);
    }

    // The word lists come with the policy's version: a reply of the version
    // in force keeps the lists that version brought first, while its other
    // fields apply; a new version, or a reply without one, replaces them.
    void policyOfTheSameVersionKeepsTheWordLists()
    {
        const auto blocked = [this](const QString &text) {
            return !svc->checkMessage(text, "[x]").value("blocked").toStringList().isEmpty();
        };
        // Each answer carries its own message limit, so the test knows when
        // it has been applied.
        const auto answer = [this](const QJsonValue &version, const char *word, int perMinute) {
            area->setPolicy(me, {{"version", version},
                                 {"filter", QJsonObject{{"blocked", QJsonArray{word}}}},
                                 {"limits", QJsonObject{{"messages_per_minute", perMinute}}}});
            svc->handleWsMessage({{"type", "messenger_policy"}});
            return QTest::qWaitFor([&] { return svc->messagesPerMinute() == perMinute; }, 5000);
        };
        QVERIFY(startReady());
        QVERIFY(answer("7", "scam", 11));
        QVERIFY(blocked("you scammer"));
        QVERIFY(!blocked("buy spam"));

        QVERIFY(answer("7", "spam", 12));
        QVERIFY(blocked("you scammer"));
        QVERIFY(!blocked("buy spam"));

        QVERIFY(answer("8", "spam", 13));
        QVERIFY(!blocked("you scammer"));
        QVERIFY(blocked("buy spam"));

        QVERIFY(answer(QJsonValue(), "scam", 14));
        QVERIFY(blocked("you scammer"));
        QVERIFY(!blocked("buy spam"));
    }

    // What the policy allows, and the one reason the view and send() share
    // when it does not.
    void policy_data()
    {
        QTest::addColumn<QJsonObject>("fields");
        QTest::addColumn<bool>("available");
        QTest::addColumn<QString>("setupError");
        QTest::addColumn<int>("historyMaxHours");
        QTest::addColumn<QString>("lock");
        QTest::newRow("default") << QJsonObject{} << true << "" << 48 << "";
        QTest::newRow("chat disabled")
            << QJsonObject{{"enabled", false}} << false << "" << 48 << "disabled";
        QTest::newRow("muted, device still set up")
            << QJsonObject{{"muted", QJsonObject{{"reason", "spam"}}}} << false << "" << 48
            << "muted";
        QTest::newRow("banned") << QJsonObject{{"muted", QJsonObject{{"scope", "account"}}}}
                                << false << "" << 48 << "banned";
        QTest::newRow("age not confirmed")
            << QJsonObject{{"age_confirmed", false}} << false << "" << 48 << "age_required";
        QTest::newRow("age blocked") << QJsonObject{{"age_confirmed", false}, {"age_blocked", true}}
                                     << false << "" << 48 << "age_blocked";
        QTest::newRow("no session id") << QJsonObject{{"session_id", QJsonValue::Null}} << false
                                       << "session_required" << 48 << "unreachable";
        QTest::newRow("shorter history")
            << QJsonObject{{"history_hours", 24}} << true << "" << 24 << "";
        QTest::newRow("history hours 0 ignored")
            << QJsonObject{{"history_hours", 0}} << true << "" << 48 << "";
    }
    void policy()
    {
        QFETCH(QJsonObject, fields);
        QFETCH(bool, available);
        QFETCH(QString, setupError);
        QFETCH(int, historyMaxHours);
        QFETCH(QString, lock);
        // The age answers come from the server's own records.
        if (fields.contains("age_confirmed"))
            area->setAgeConfirmed(me, fields.take("age_confirmed").toBool());
        if (fields.contains("age_blocked"))
            area->setAgeBlocked(me, fields.take("age_blocked").toBool());
        area->setPolicy(me, fields);
        QSignalSpy lockChanged(svc.get(), &MessengerService::sendLockChanged);
        svc->start();
        QTRY_VERIFY(svc->loaded());
        if (available)
            QTRY_VERIFY(svc->transportReady());
        QTRY_COMPARE(svc->setupError(), setupError);
        QTRY_COMPARE(svc->sendLock(), lock);
        QTest::qWait(50);
        QCOMPARE(svc->available(), available);
        QCOMPARE(svc->sendLock(), lock);
        QVERIFY(lockChanged.count() >= 1);
        QCOMPARE(svc->historyMaxHours(), historyMaxHours);
        QCOMPARE(svc->maxLength(), 2000);
        // send() refuses for the same reason the view shows.
        svc->openChat(peerId);
        QSignalSpy rejected(svc.get(), &MessengerService::sendRejected);
        if (!available) {
            QVERIFY(!svc->send("hello", "[x]"));
            QCOMPARE(rejected.count(), 1);
            QCOMPARE(rejected[0][0].toString(),
                     lock == "muted" ? QString("muted") : QString("not_available"));
        }
    }

    void historyChoice()
    {
        Config::instance().setMessengerHistoryHours(0);
        svc->setHistoryHours(24);
        QCOMPARE(svc->historyChoice(), 24);
        QCOMPARE(svc->historyHours(), 24);
        svc->setHistoryHours(72);
        QCOMPARE(svc->historyChoice(), 0);
        QCOMPARE(svc->historyHours(), 48);
        svc->setHistoryHours(48);
        QCOMPARE(svc->historyChoice(), 0);
    }

    void registrationAnswers_data()
    {
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("times");
        QTest::addColumn<bool>("ready");
        QTest::addColumn<QString>("setupError");
        QTest::addColumn<bool>("historyOpen");
        QTest::newRow("no history key") << QJsonObject{{"status", "bound"},
                                                       {"one_time_key_count", 30},
                                                       {"fallback_present", true}}
                                        << 200 << 1 << true << "" << false;
        QTest::newRow("short history key")
            << QJsonObject{{"status", "bound"},
                           {"store_key", QString(QByteArray(16, 'k').toBase64())}}
            << 200 << 1 << true << "" << false;
        QTest::newRow("too many devices") << QJsonObject{{"code", "too_many_devices"}} << 409 << 1
                                          << false << "too_many_devices" << false;
        QTest::newRow("revoked twice") << QJsonObject{{"code", "device_revoked"}} << 409 << 2
                                       << false << "device_revoked" << false;
        QTest::newRow("revoked once, then a new device")
            << QJsonObject{{"code", "device_revoked"}} << 409 << 1 << true << "" << true;
        QTest::newRow("failure without a code")
            << QJsonObject{} << 503 << 1 << false << "server" << false;
    }
    void registrationAnswers()
    {
        QFETCH(QJsonObject, answer);
        QFETCH(int, status);
        QFETCH(int, times);
        QFETCH(bool, ready);
        QFETCH(QString, setupError);
        QFETCH(bool, historyOpen);
        dev->server().setOverride("POST", "/api/messenger/devices",
                                  DevOverride::answer(status, answer, times));
        // The server never registered a device it answered this way; its
        // inbox stays quiet, so no re-registration follows.
        dev->server().setOverride("GET", "/api/messenger/inbox",
                                  DevOverride::answer(200, {{"items", QJsonArray{}}}, -1));
        svc->start();
        QTRY_VERIFY_WITH_TIMEOUT(!svc->settingUp() && svc->loaded() &&
                                     (svc->transportReady() || !svc->setupError().isEmpty()),
                                 15000);
        QCOMPARE(svc->transportReady(), ready);
        QCOMPARE(svc->setupError(), setupError);
        QCOMPARE(svc->history()->isOpen(), historyOpen);
    }

    void sendAndDeliver()
    {
        auto peer = makePeer();
        QVERIFY(peer);
        QVERIFY(startReady());
        svc->openChat(peerId);
        QTRY_COMPARE(svc->peerReady(), 1);
        QSignalSpy unread(svc.get(), &MessengerService::unreadChanged);
        QVERIFY(svc->send("hello see example.com and bad.example.net", "[link]"));
        QCOMPARE(lastEntry(*svc, peerId)->state, QString("sending"));
        QCOMPARE(lastEntry(*svc, peerId)->body, QString("hello see example.com and [link]"));
        QTRY_COMPARE(lastEntry(*svc, peerId)->state, QString("sent"));
        // The first chat file notifies hasLocalHistory.
        QTRY_VERIFY(svc->hasLocalHistory());
        QVERIFY(unread.count() >= 1);
        QCOMPARE(area->inboxSize(peerId, peer->crypto().deviceId()), 1);
        svc->handleWsMessage({{"type", "messenger_delivered"},
                              {"message_id", lastEntry(*svc, peerId)->id},
                              {"to_user_id", peerId}});
        QCOMPARE(lastEntry(*svc, peerId)->state, QString("delivered"));
        // Own message: nothing to report.
        QSignalSpy report(svc.get(), &MessengerService::reportFinished);
        svc->report(lastEntry(*svc, peerId)->id, "spam", {});
        QCOMPARE(report.count(), 1);
        QCOMPARE(report[0][2].toString(), QString("not_reportable"));
    }

    void receiveAndReport()
    {
        auto peer = makePeer();
        QVERIFY(peer);
        QVERIFY(startReady());
        QSignalSpy arrived(svc.get(), &MessengerService::messageArrived);
        const QString id = peer->sendText(me, "hi there, visit bad.example.net now");
        QVERIFY(!id.isEmpty());
        svc->handleWsMessage({{"type", "messenger_inbox"}});
        QTRY_COMPARE(arrived.count(), 1);
        QCOMPARE(arrived[0][0].toInt(), peerId);
        QCOMPARE(svc->unreadTotal(), 1);
        QCOMPARE(svc->unread().value(QString::number(peerId)).toInt(), 1);
        const ChatEntry *e = lastEntry(*svc, peerId);
        QCOMPARE(e->body, QString("hi there, visit [link removed] now"));
        QCOMPARE(e->raw, QString("hi there, visit bad.example.net now"));
        QTRY_COMPARE(area->inboxSize(me, svc->deviceId()), 0);

        svc->openChat(peerId);
        svc->markRead();
        QVERIFY(svc->unread().isEmpty());
        QSignalSpy report(svc.get(), &MessengerService::reportFinished);
        svc->report(id, "harassment", QString(600, 'n'));
        QTRY_COMPARE(report.count(), 1);
        QVERIFY(report[0][0].toBool());
        QVERIFY(report[0][1].toBool());
        QCOMPARE(area->reports().last().body.value("note").toString().size(), 500);
        QVERIFY(lastEntry(*svc, peerId)->reported);
    }

    // Items that a sender or the server changed: each is refused with the
    // "invalid" notice in the sender's chat, never announced, and still
    // acknowledged so it does not come again.
    void forgedItemsAreRefused_data()
    {
        QTest::addColumn<QString>("forgery");
        QTest::newRow("commitment over another text") << "commitment";
        QTest::newRow("commitment missing") << "no commitment";
        QTest::newRow("payload names another recipient") << "payload peer";
        QTest::newRow("sealed for another user") << "sealed for";
        QTest::newRow("item addressed to another user") << "item to";
    }
    void forgedItemsAreRefused()
    {
        QFETCH(QString, forgery);
        auto peer = makePeer();
        QVERIFY(peer);
        QVERIFY(startReady());
        const int other = dev->server().accounts().addUser("other@x.test", "pw-other-1234", "O").id;
        MessengerPeer::Tamper tamper;
        if (forgery == "commitment") {
            tamper.request = [](QJsonObject &r) {
                r.insert("commitment", MessengerCrypto::hmacBase64(QByteArray(32, 'k'), "other"));
            };
        } else if (forgery == "no commitment") {
            tamper.request = [](QJsonObject &r) { r.remove("commitment"); };
        } else if (forgery == "payload peer") {
            tamper.payload = [other](QJsonObject &p) { p.insert("peer", other); };
        } else if (forgery == "sealed for") {
            tamper.sealedFor = [other](MessengerCrypto::Device &d) { d.userId = other; };
        }
        LogCapture log;
        QSignalSpy arrived(svc.get(), &MessengerService::messageArrived);
        const QString id = peer->sendText(me, "forged text", 0, tamper);
        QVERIFY(!id.isEmpty());
        if (forgery == "item to") {
            // The server hands out the item as if it were meant for someone
            // else; the copy itself is sound.
            const MessengerArea::Device *mine = area->device(me, svc->deviceId());
            QVERIFY(mine && mine->inbox.size() == 1);
            QJsonObject item = mine->inbox.first().body;
            item.insert("to_user_id", other);
            dev->server().setOverride("GET", "/api/messenger/inbox",
                                      DevOverride::answer(200, {{"items", QJsonArray{item}}}));
        }
        svc->handleWsMessage({{"type", "messenger_inbox"}});
        QTRY_COMPARE(area->inboxSize(me, svc->deviceId()), 0);
        QTRY_VERIFY(!svc->history()->entries(peerId).isEmpty());
        QTest::qWait(100);
        QCOMPARE(arrived.count(), 0);
        QCOMPARE(svc->unreadTotal(), 0);
        const QList<ChatEntry> &chat = svc->history()->entries(peerId);
        QCOMPARE(chat.size(), 1);
        QCOMPARE(chat.first().kind, QString("notice"));
        QCOMPARE(chat.first().notice, QString("invalid"));
        QVERIFY(!svc->history()->contains(peerId, id));
        if (forgery.contains("commitment"))
            QVERIFY(log.contains("Messenger: message with a wrong commitment dropped"));
        // The next message of the same sender still opens.
        QVERIFY(!peer->sendText(me, "sound text").isEmpty());
        svc->handleWsMessage({{"type", "messenger_inbox"}});
        QTRY_COMPARE(arrived.count(), 1);
        QCOMPARE(lastEntry(*svc, peerId)->body, QString("sound text"));
    }

    // A message counts as delivered only once a current device of the peer
    // has it: while none has confirmed it, every change of the peer's
    // devices sends it again to the devices there are now, and when the
    // peer has none left it shows failed, to be retried.
    void unconfirmedMessagesFollowThePeersDevices()
    {
        auto first = makePeer();
        QVERIFY(first);
        QVERIFY(startReady());
        svc->openChat(peerId);
        QTRY_COMPARE(svc->peerReady(), 1);
        QVERIFY(svc->send("seen already", "[link]"));
        QTRY_COMPARE(lastEntry(*svc, peerId)->state, QString("sent"));
        const QString seen = lastEntry(*svc, peerId)->id;
        svc->handleWsMessage(
            {{"type", "messenger_delivered"}, {"message_id", seen}, {"to_user_id", peerId}});
        QVERIFY(svc->send("not seen yet", "[link]"));
        QTRY_COMPARE(lastEntry(*svc, peerId)->state, QString("sent"));
        const QString unseen = lastEntry(*svc, peerId)->id;
        const auto stateOf = [&](const QString &id) {
            for (const ChatEntry &e : svc->history()->entries(peerId)) {
                if (e.id == id)
                    return e.state + (e.error.isEmpty() ? "" : ":" + e.error);
            }
            return QString();
        };

        // The peer adds a computer: only the unconfirmed message goes again.
        MessengerPeer second(dev->server(), peerId, dir->filePath("second"));
        QVERIFY(second.registerDevice());
        svc->handleWsMessage({{"type", "messenger_devices"}, {"user_id", peerId}});
        QTRY_COMPARE(area->inboxSize(peerId, second.crypto().deviceId()), 1);
        QTRY_COMPARE(stateOf(unseen), QString("sent"));
        QCOMPARE(stateOf(seen), QString("delivered"));
        // The first computer gets a second copy under the same id, which it
        // ignores.
        QCOMPARE(area->inboxSize(peerId, first->crypto().deviceId()), 3);

        // Both computers are removed before either fetched it: nothing can
        // reach the peer now.
        for (const QString &device : {first->crypto().deviceId(), second.crypto().deviceId()}) {
            int status = 0;
            first->request("DELETE", "/api/messenger/devices/" + device, {}, &status);
            QCOMPARE(status, 200);
        }
        svc->handleWsMessage({{"type", "messenger_devices"}, {"user_id", peerId}});
        QTRY_COMPARE(stateOf(unseen), QString("failed:peer_not_ready"));
        QCOMPARE(stateOf(seen), QString("delivered"));

        // A new computer of the peer; Retry brings it there.
        MessengerPeer third(dev->server(), peerId, dir->filePath("third"));
        QVERIFY(third.registerDevice());
        svc->handleWsMessage({{"type", "messenger_devices"}, {"user_id", peerId}});
        QTRY_COMPARE(svc->peerReady(), 1);
        svc->retry(unseen);
        QTRY_COMPARE(stateOf(unseen), QString("sent"));
        QCOMPARE(area->inboxSize(peerId, third.crypto().deviceId()), 1);
    }

    // A message the server took goes again to a device the peer added
    // since; it keeps the time the server gave it first and its place
    // before the messages that came after it.
    void resentMessageKeepsItsPlaceAndTime()
    {
        auto first = makePeer();
        QVERIFY(first);
        QVERIFY(startReady());
        svc->openChat(peerId);
        QTRY_COMPARE(svc->peerReady(), 1);
        QVERIFY(svc->send("not seen yet", "[link]"));
        QTRY_COMPARE(lastEntry(*svc, peerId)->state, QString("sent"));
        const QString unseen = lastEntry(*svc, peerId)->id;
        const qint64 firstTime = lastEntry(*svc, peerId)->at;
        QTest::qWait(20); // the answer gets a later server time
        QVERIFY(!first->sendText(me, "an answer after it").isEmpty());
        QSignalSpy arrived(svc.get(), &MessengerService::messageArrived);
        svc->handleWsMessage({{"type", "messenger_inbox"}});
        QTRY_COMPARE(arrived.count(), 1);
        const auto order = [&] {
            QStringList bodies;
            for (const ChatEntry &e : svc->history()->entries(peerId))
                bodies.append(e.kind == "notice" ? "notice:" + e.notice : e.body);
            return bodies;
        };
        const auto stateOf = [&](const QString &id) {
            const ChatEntry *e = svc->history()->find(peerId, id);
            return e ? e->state : QString();
        };
        QCOMPARE(order(), (QStringList{"not seen yet", "an answer after it"}));
        QVERIFY(lastEntry(*svc, peerId)->at > firstTime);

        QTest::qWait(20);
        MessengerPeer second(dev->server(), peerId, dir->filePath("second"));
        QVERIFY(second.registerDevice());
        const qsizetype sends = dev->server().requestsTo("POST", "/api/messenger/send").size();
        svc->handleWsMessage({{"type", "messenger_devices"}, {"user_id", peerId}});
        QTRY_COMPARE(area->inboxSize(peerId, second.crypto().deviceId()), 1);
        QTRY_VERIFY(dev->server().requestsTo("POST", "/api/messenger/send").size() > sends);
        QTRY_COMPARE(stateOf(unseen), QString("sent"));
        QCOMPARE(svc->history()->find(peerId, unseen)->at, firstTime);
        const QStringList expected{"not seen yet", "an answer after it", "notice:new_device"};
        QCOMPARE(order(), expected);
        // Also as written to disk.
        svc->stop();
        QVERIFY(startReady());
        svc->openChat(peerId);
        QCOMPARE(order(), expected);
        QCOMPARE(svc->history()->find(peerId, unseen)->at, firstTime);
    }

    // A post that went out and got no answer (the server stalled, and took
    // the message when it went on) is no failure: the message stays
    // "sending" and goes again under its id until an answer settles it, or
    // the peer's confirmation does. A post that never left (no server at
    // all) fails as "offline".
    void unansweredMessageIsNeverNotSent_data()
    {
        QTest::addColumn<QString>("settledBy");
        QTest::newRow("the answer to the next post") << "answer";
        QTest::newRow("the peer's confirmation") << "confirmation";
        QTest::newRow("an answer after posts that could not leave") << "unreachable, then answer";
        QTest::newRow("no server at all from the start") << "never left";
    }
    void unansweredMessageIsNeverNotSent()
    {
        QFETCH(QString, settledBy);
        auto peer = makePeer();
        QVERIFY(peer);
        QVERIFY(startReady());
        svc->openChat(peerId);
        QTRY_COMPARE(svc->peerReady(), 1);
        const auto restore = qScopeGuard([&] { dev->setReachable(true); });
        // The client gives up soon; a confirmation must come long before
        // the next post would.
        ApiClient::instance().setTransferTimeout(300);
        const bool waitsLong = settledBy == "confirmation";
        svc->setResendDelays(waitsLong ? 600000 : 50, waitsLong ? 600000 : 200);
        QStringList states;
        QObject watching;
        connect(svc->history(), &MessengerHistory::changed, &watching, [&](int chat, int index) {
            const ChatEntry &e = svc->history()->entries(chat).at(index);
            if (e.mine && (states.isEmpty() || states.last() != e.state))
                states.append(e.state);
        });
        const auto postsOf = [&](const QString &id) {
            int count = 0;
            for (const DevRequest &r : dev->server().requestsTo("POST", "/api/messenger/send"))
                count += r.json.value("message_id").toString() == id ? 1 : 0;
            return count;
        };
        const auto copiesOf = [&](const QString &id) {
            int count = 0;
            const MessengerArea::Device *d = area->device(peerId, peer->crypto().deviceId());
            for (const auto &item : d->inbox)
                count += item.body.value("message_id").toString() == id ? 1 : 0;
            return count;
        };
        LogCapture log;
        const QString gaveUp = "Messenger: no answer to a message sent; it goes again";

        if (settledBy == "never left") {
            dev->setReachable(false);
            QVERIFY(svc->send("nobody there", "[link]"));
            const QString id = lastEntry(*svc, peerId)->id;
            QTRY_COMPARE(lastEntry(*svc, peerId)->state, QString("failed"));
            QCOMPARE(lastEntry(*svc, peerId)->error, QString("offline"));
            QVERIFY(!log.contains(gaveUp));
            QCOMPARE(postsOf(id), 0);
            return;
        }

        DevOverride stall;
        stall.hold = true;
        stall.actOnAbandoned = true;
        stall.times = 1;
        dev->server().setOverride("POST", "/api/messenger/send", stall);
        QVERIFY(svc->send("while the server stalls", "[link]"));
        const QString id = lastEntry(*svc, peerId)->id;
        QTRY_COMPARE(dev->server().heldCount(), 1);
        // The next posts find no server at all.
        if (settledBy == "unreachable, then answer")
            dev->setReachable(false);
        // The client gives up waiting: the message is not known as failed.
        QTRY_VERIFY_WITH_TIMEOUT(log.contains("API error [0]: Nothing arrived for 300 ms"), 10000);
        QVERIFY2(!states.contains("failed"), qPrintable(states.join(", ")));
        QVERIFY(log.contains(gaveUp));
        // The server goes on: it takes the message, the client has gone.
        QCOMPARE(dev->server().releaseHeld(), 1);
        QVERIFY(copiesOf(id) >= 1);

        if (settledBy == "confirmation") {
            QCOMPARE(lastEntry(*svc, peerId)->state, QString("sending"));
            svc->handleWsMessage(
                {{"type", "messenger_delivered"}, {"message_id", id}, {"to_user_id", peerId}});
            QCOMPARE(lastEntry(*svc, peerId)->state, QString("delivered"));
            // Nothing waits any more: the next message goes at once.
            QVERIFY(svc->send("and the next one", "[link]"));
            QTRY_COMPARE(lastEntry(*svc, peerId)->state, QString("sent"));
            QCOMPARE(svc->history()->find(peerId, id)->state, QString("delivered"));
            QCOMPARE(postsOf(id), 1);
            QVERIFY(!states.contains("failed"));
            return;
        }
        if (settledBy == "unreachable, then answer") {
            // Posts that cannot leave keep it unknown, and it goes again.
            QTRY_VERIFY_WITH_TIMEOUT(log.count(gaveUp) >= 3, 10000);
            QCOMPARE(svc->history()->find(peerId, id)->state, QString("sending"));
            dev->setReachable(true);
        }
        QTRY_COMPARE_WITH_TIMEOUT(svc->history()->find(peerId, id)->state, QString("sent"), 10000);
        QCOMPARE(postsOf(id), 2);
        // Both copies carry one id: the peer's launcher shows one message.
        QCOMPARE(copiesOf(id), 2);
        QVERIFY2(!states.contains("failed"), qPrintable(states.join(", ")));
        QCOMPARE(states.last(), QString("sent"));
    }

    // The launcher closes while a message waits to go again for want of an
    // answer: read back, it is not "never left" but perhaps not sent, may
    // be sent again, and the peer's confirmation makes it delivered.
    void unansweredMessageAcrossARestart()
    {
        auto peer = makePeer();
        QVERIFY(peer);
        QVERIFY(startReady());
        svc->openChat(peerId);
        QTRY_COMPARE(svc->peerReady(), 1);
        ApiClient::instance().setTransferTimeout(300);
        svc->setResendDelays(600000, 600000);
        DevOverride stall;
        stall.hold = true;
        stall.actOnAbandoned = true;
        stall.times = 1;
        dev->server().setOverride("POST", "/api/messenger/send", stall);
        LogCapture log;
        QVERIFY(svc->send("before the launcher closed", "[link]"));
        const QString id = lastEntry(*svc, peerId)->id;
        QTRY_VERIFY_WITH_TIMEOUT(
            log.contains("Messenger: no answer to a message sent; it goes again"), 10000);
        QCOMPARE(svc->history()->find(peerId, id)->state, QString("sending"));
        svc->stop();
        // The server goes on and takes it; the launcher starts again.
        QCOMPARE(dev->server().releaseHeld(), 1);
        QVERIFY(startReady());
        svc->openChat(peerId);
        const ChatEntry *read = svc->history()->find(peerId, id);
        QVERIFY(read);
        QCOMPARE(read->state, QString("failed"));
        QCOMPARE(read->error, QString("unconfirmed"));
        svc->handleWsMessage(
            {{"type", "messenger_delivered"}, {"message_id", id}, {"to_user_id", peerId}});
        QCOMPARE(svc->history()->find(peerId, id)->state, QString("delivered"));
        QCOMPARE(svc->history()->find(peerId, id)->error, QString());
    }

    // The chat file cannot be written (a full disk): the received message
    // waits unacknowledged, the chat says that messages wait for disk space,
    // and an answer written meanwhile waits behind it. Once there is room,
    // both go out within moments, by the service's own retry.
    void heldMessageGoesOutOnceThereIsRoom()
    {
        auto peer = makePeer();
        QVERIFY(peer);
        QVERIFY(startReady());
        svc->setDiskRetryInterval(200);
        svc->openChat(peerId);
        QTRY_COMPARE(svc->peerReady(), 1);
        const QString chatPath = userFolder() + QString("/chats/%1.bin").arg(peerId);
        QSignalSpy diskWait(svc.get(), &MessengerService::diskWaitChanged);
        g_diskFull = true;
        CommitHook::set(&fullDiskForChats);
        const auto lift = qScopeGuard([] {
            g_diskFull = false;
            CommitHook::set(nullptr);
        });
        QVERIFY(!peer->sendText(me, "held for the disk").isEmpty());
        QSignalSpy arrived(svc.get(), &MessengerService::messageArrived);
        svc->handleWsMessage({{"type", "messenger_inbox"}});
        QTRY_COMPARE(arrived.count(), 1);
        QTRY_VERIFY(svc->waitingForDisk());
        QCOMPARE(diskWait.count(), 1);
        QCOMPARE(area->inboxSize(me, svc->deviceId()), 1);

        const qsizetype sends = dev->server().requestsTo("POST", "/api/messenger/send").size();
        QVERIFY(svc->send("the answer", "[link]"));
        const QString answer = lastEntry(*svc, peerId)->id;
        // Several retries go by; the disk is still full.
        QTest::qWait(700);
        QVERIFY(svc->waitingForDisk());
        QCOMPARE(area->inboxSize(me, svc->deviceId()), 1);
        QCOMPARE(svc->history()->find(peerId, answer)->state, QString("sending"));
        QCOMPARE(dev->server().requestsTo("POST", "/api/messenger/send").size(), sends);

        // Room again; nothing else asks for the inbox.
        g_diskFull = false;
        CommitHook::set(nullptr);
        QVERIFY(QDir().rmdir(chatPath));
        QTRY_COMPARE_WITH_TIMEOUT(area->inboxSize(me, svc->deviceId()), 0, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(svc->history()->find(peerId, answer)->state, QString("sent"),
                                  5000);
        QVERIFY(!svc->waitingForDisk());
        QCOMPARE(diskWait.count(), 2);
        QTRY_VERIFY(QFileInfo(chatPath).isFile());
        svc->stop();
        QVERIFY(startReady());
        svc->openChat(peerId);
        QCOMPARE(countKind(svc->history()->entries(peerId), "text"), 2);
    }

    // Another computer of the user removed this one: the server refuses the
    // next message for a device it no longer knows. That message can never
    // go from this computer, and its entry says so, whether the removal
    // shows before the refusal (the own device list, fetched on the way) or
    // after it (the registration that follows the refusal).
    void refusedForARemovedDeviceSaysSo_data()
    {
        QTest::addColumn<bool>("ownListFresh");
        QTest::newRow("removal learnt from the own device list") << false;
        QTest::newRow("removal learnt after the refusal") << true;
    }
    void refusedForARemovedDeviceSaysSo()
    {
        QFETCH(bool, ownListFresh);
        auto peer = makePeer();
        QVERIFY(peer);
        QVERIFY(startReady());
        svc->openChat(peerId);
        QTRY_COMPARE(svc->peerReady(), 1);
        MessengerPeer laptop(dev->server(), me, dir->filePath("laptop"));
        QVERIFY(laptop.registerDevice());
        if (ownListFresh) {
            svc->loadOwnDevices();
            QTRY_COMPARE(svc->ownDevices().size(), 2);
        }
        int status = 0;
        laptop.request("DELETE", "/api/messenger/devices/" + svc->deviceId(), {}, &status);
        QCOMPARE(status, 200);
        QVERIFY(svc->send("too late", "[link]"));
        const QString id = lastEntry(*svc, peerId)->id;
        QTRY_COMPARE(svc->setupError(), QString("device_removed"));
        QTRY_COMPARE(svc->history()->find(peerId, id)->state, QString("failed"));
        QTRY_COMPARE(svc->history()->find(peerId, id)->error, QString("device_removed"));
    }

    // A message refused because the friendship ended (on another computer
    // of the account, say) tells that the friends list shown is out of
    // date, so the list and the chat can follow.
    void refusedAsNoLongerFriendsAsksForTheList()
    {
        auto peer = makePeer();
        QVERIFY(peer);
        QVERIFY(startReady());
        svc->openChat(peerId);
        QTRY_COMPARE(svc->peerReady(), 1);
        QSignalSpy refused(svc.get(), &MessengerService::friendshipRefused);
        area->setRequireFriends(true);
        QVERIFY(svc->send("still there?", "[link]"));
        const QString id = lastEntry(*svc, peerId)->id;
        QTRY_COMPARE(svc->history()->find(peerId, id)->error, QString("not_friends"));
        QCOMPARE(refused.count(), 1);
    }

    void webSocketTypes()
    {
        svc->openChat(peerId);
        QSignalSpy peer(svc.get(), &MessengerService::peerChanged);
        svc->handleWsMessage({{"type", "typing"}, {"from_user_id", peerId + 100}});
        QVERIFY(!svc->peerTyping());
        svc->setIntervals(300000, 120000, 100, 600000);
        svc->handleWsMessage({{"type", "typing"}, {"from_user_id", peerId}});
        QVERIFY(svc->peerTyping());
        QTRY_VERIFY(!svc->peerTyping());
        QCOMPARE(peer.count(), 2);

        ChatEntry failed;
        failed.id = "f1";
        failed.kind = "text";
        failed.mine = true;
        failed.state = "failed";
        svc->history()->append(peerId, failed);
        svc->handleWsMessage(
            {{"type", "messenger_delivered"}, {"message_id", "f1"}, {"to_user_id", peerId}});
        QCOMPARE(lastEntry(*svc, peerId)->state, QString("failed"));
        svc->handleWsMessage({{"type", "something_else"}});
    }

    void deviceIdIsEncodedInThePath()
    {
        QVERIFY(startReady());
        QSignalSpy removed(svc.get(), &MessengerService::deviceRemoved);
        svc->removeDevice("pc/1?x");
        QTRY_COMPARE(removed.count(), 1);
        QVERIFY(!removed[0][0].toBool()); // no such device
        // The whole id reached the server as one segment, "?" and "/" included.
        QCOMPARE(area->removalAttempts(), QStringList{"pc/1?x"});
    }

    void removingThisDeviceStartsAfresh()
    {
        QVERIFY(startReady());
        const QString old = svc->deviceId();
        svc->removeDevice(old);
        QTRY_VERIFY(svc->transportReady() && svc->deviceId() != old);
    }

    void ageBlockWipesWhatIsOnDisk()
    {
        QVERIFY(startReady());
        svc->stop();
        QVERIFY(QDir(userFolder()).exists());
        area->setAgeBlocked(me, true);
        svc->start();
        QTRY_VERIFY(svc->loaded());
        QVERIFY(svc->ageBlocked());
        QVERIFY(!QDir(userFolder()).exists());
        QVERIFY(!svc->transportReady());
    }

    // What must never cost a chat, and what must never be sent.
    void dataLoss_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("protection secret unreadable: device and history kept") << "secret";
        QTest::newRow("foreign device file: replaced") << "foreign";
        QTest::newRow("device list fetch failed: items wait") << "lists";
        QTest::newRow("key claim failed: nothing posted") << "claim";
        QTest::newRow("too long once the link is replaced") << "length";
    }
    void dataLoss()
    {
        QFETCH(QString, what);
        LogCapture log;
        if (what == "secret" || what == "foreign") {
            QVERIFY(startReady());
            const QString device = svc->deviceId();
            svc->openChat(peerId);
            ChatEntry e;
            e.id = "keep";
            e.kind = "text";
            e.at = QDateTime::currentMSecsSinceEpoch();
            svc->history()->append(peerId, e);
            svc->stop();
            if (what == "foreign") {
                QFile f(userFolder() + "/device.bin");
                QVERIFY(f.open(QIODevice::WriteOnly));
                f.write(QByteArray(300, 'x'));
                f.close();
                QVERIFY(startReady());
                QVERIFY(svc->deviceId() != device);
                return;
            }
            {
                SecretUnreadable secret;
                svc->start();
                QTRY_COMPARE(svc->setupError(), QString("local_storage"));
                QVERIFY(QFile::exists(userFolder() + "/device.bin"));
                QVERIFY(MessengerHistory::hasChatFiles(userFolder()));
                svc->stop();
            }
            QVERIFY(startReady());
            QCOMPARE(svc->deviceId(), device);
            QVERIFY(svc->history()->contains(peerId, "keep"));
            return;
        }
        auto peer = makePeer();
        QVERIFY(peer);
        QVERIFY(startReady());
        if (what == "lists") {
            QVERIFY(!peer->sendText(me, "first").isEmpty());
            dev->server().setOverride("GET", "/api/messenger/devices", DevOverride::answer(503));
            QSignalSpy arrived(svc.get(), &MessengerService::messageArrived);
            svc->handleWsMessage({{"type", "messenger_inbox"}});
            QTRY_VERIFY(!dev->server().requestsTo("GET", "/api/messenger/devices").isEmpty());
            QTest::qWait(300);
            QCOMPARE(arrived.count(), 0);
            QCOMPARE(area->inboxSize(me, svc->deviceId()), 1);  // not acknowledged
            QVERIFY(svc->history()->entries(peerId).isEmpty()); // no "undecryptable"
            svc->handleWsMessage({{"type", "messenger_inbox"}});
            QTRY_COMPARE(arrived.count(), 1);
            QCOMPARE(lastEntry(*svc, peerId)->body, QString("first"));
            QTRY_COMPARE(area->inboxSize(me, svc->deviceId()), 0);
        } else if (what == "claim") {
            svc->openChat(peerId);
            QTRY_COMPARE(svc->peerReady(), 1);
            dev->server().setOverride("POST", "/api/messenger/keys/claim",
                                      DevOverride::answer(503));
            QVERIFY(svc->send("hello", "[link]"));
            QTRY_COMPARE(lastEntry(*svc, peerId)->state, QString("failed"));
            QCOMPARE(lastEntry(*svc, peerId)->error, QString("server"));
            QVERIFY(dev->server().requestsTo("POST", "/api/messenger/send").isEmpty());
        } else if (what == "length") {
            svc->openChat(peerId);
            const QString text = QString(1995, 'x') + " a.io";
            QVERIFY(svc->checkMessage(text, "[link removed]").value("tooLong").toBool());
            QSignalSpy rejected(svc.get(), &MessengerService::sendRejected);
            QVERIFY(!svc->send(text, "[link removed]"));
            QCOMPARE(rejected.count(), 1);
            QCOMPARE(rejected[0][0].toString(), QString("too_long"));
            QVERIFY(svc->send(QString(2000, 'y'), "[link removed]"));
        }
    }

    // The acknowledgement waits for the chat file: while its write is held
    // at the commit, the server still holds the item; a write that fails
    // at the commit acknowledges nothing, however long the round takes.
    void notAcknowledgedBeforeTheWriteFinished()
    {
        auto peer = makePeer();
        QVERIFY(peer);
        QVERIFY(startReady());
        QVERIFY(!peer->sendText(me, "kept safe").isEmpty());
        g_chatCommitReached = false;
        CommitHook::set(&holdChatCommit);
        QSignalSpy arrived(svc.get(), &MessengerService::messageArrived);
        svc->handleWsMessage({{"type", "messenger_inbox"}});
        QTRY_VERIFY(g_chatCommitReached.load());
        QCOMPARE(arrived.count(), 1); // shown already
        // A round trip through the server while the write is held.
        peer->request("GET", "/api/messenger/policy");
        QVERIFY(dev->server().requestsTo("POST", "/api/messenger/inbox/ack").isEmpty());
        QCOMPARE(area->inboxSize(me, svc->deviceId()), 1);
        g_releaseCommit.release();
        QTRY_COMPARE(area->inboxSize(me, svc->deviceId()), 0);
        CommitHook::set(nullptr);
        QVERIFY(MessengerHistory::hasChatFiles(userFolder()));
        const qsizetype acks = dev->server().requestsTo("POST", "/api/messenger/inbox/ack").size();

        QVERIFY(!peer->sendText(me, "not on disk").isEmpty());
        g_failChat = true;
        CommitHook::set(&failChatCommit);
        svc->handleWsMessage({{"type", "messenger_inbox"}});
        QTRY_COMPARE(arrived.count(), 2);
        // The round is over: an acknowledgement would have been answered.
        QTRY_VERIFY(!svc->receiving());
        CommitHook::set(nullptr);
        QVERIFY(!g_failChat.load());
        QCOMPARE(area->inboxSize(me, svc->deviceId()), 1);
        QCOMPARE(dev->server().requestsTo("POST", "/api/messenger/inbox/ack").size(), acks);
        QVERIFY(QDir().rmdir(userFolder() + QString("/chats/%1.bin").arg(peerId)));
        svc->handleWsMessage({{"type", "messenger_inbox"}});
        QTRY_COMPARE(area->inboxSize(me, svc->deviceId()), 0);
        QCOMPARE(countKind(svc->history()->entries(peerId), "text"), 2);
    }

    // The device file that counts the item as handled is written after the
    // chat file, off this thread; the acknowledgement waits for it too.
    void notAcknowledgedBeforeTheDeviceFileIsWritten()
    {
        auto peer = makePeer();
        QVERIFY(peer);
        QVERIFY(startReady());
        QVERIFY(!peer->sendText(me, "counted once").isEmpty());
        g_chatCommitted = false;
        g_deviceCommitReached = false;
        CommitHook::set(&holdDeviceCommitAfterChat);
        QSignalSpy arrived(svc.get(), &MessengerService::messageArrived);
        svc->handleWsMessage({{"type", "messenger_inbox"}});
        // The event loop runs on while the write is held.
        QTRY_VERIFY(g_deviceCommitReached.load());
        QCOMPARE(arrived.count(), 1);
        peer->request("GET", "/api/messenger/policy");
        QTest::qWait(50);
        QVERIFY(dev->server().requestsTo("POST", "/api/messenger/inbox/ack").isEmpty());
        QCOMPARE(area->inboxSize(me, svc->deviceId()), 1);
        g_releaseDeviceCommit.release();
        QTRY_COMPARE(area->inboxSize(me, svc->deviceId()), 0);
        CommitHook::set(nullptr);
        // The message is stored once, and known as handled after a restart.
        svc->stop();
        QVERIFY(startReady());
        svc->openChat(peerId);
        QCOMPARE(countKind(svc->history()->entries(peerId), "text"), 1);
    }

    // A message opened moves its session on; a device file written with
    // that state before the message is on disk would lose it in a crash.
    // Other saves wait for the chat file meanwhile.
    void noDeviceStateBeforeTheMessageIsStored()
    {
        auto peer = makePeer();
        QVERIFY(peer);
        QVERIFY(startReady());
        g_holdChat = false;
        CommitHook::set(&holdChatCountDevice);
        // The peer's devices known and saved first, so no earlier write is
        // still under way below.
        const int start = g_deviceCommits.load();
        svc->openChat(peerId);
        QTRY_COMPARE(svc->peerReady(), 1);
        QTRY_VERIFY(g_deviceCommits.load() > start);
        QVERIFY(!peer->sendText(me, "opened first").isEmpty());
        g_chatCommitReached = false;
        g_holdChat = true;
        bool released = false;
        // A failed check must not leave the writer held.
        const auto release = qScopeGuard([&released] {
            if (!released && g_chatCommitReached.load())
                g_releaseCommit.release();
            CommitHook::set(nullptr);
            g_holdChat = false;
        });
        svc->handleWsMessage({{"type", "messenger_inbox"}});
        QTRY_VERIFY(g_chatCommitReached.load());
        const int before = g_deviceCommits.load();
        // A changed device list saves the device state.
        const qsizetype lists = dev->server().requestsTo("GET", "/api/messenger/devices").size();
        svc->handleWsMessage({{"type", "messenger_devices"}, {"user_id", peerId}});
        QTRY_VERIFY(dev->server().requestsTo("GET", "/api/messenger/devices").size() > lists);
        peer->request("GET", "/api/messenger/policy");
        QTest::qWait(50);
        QCOMPARE(g_deviceCommits.load(), before);
        released = true;
        g_releaseCommit.release();
        QTRY_VERIFY(g_deviceCommits.load() > before);
        QTRY_COMPARE(area->inboxSize(me, svc->deviceId()), 0);
        QCOMPARE(countKind(svc->history()->entries(peerId), "text"), 1);
    }

    // Numbers from the server that are not whole numbers in range refuse
    // the item: nothing stored, no notice. An item without a usable id
    // cannot be acknowledged; one with a bad time is.
    void itemNumbersInRange_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QJsonValue>("value");
        QTest::newRow("id fraction") << "id" << QJsonValue(1.5);
        QTest::newRow("id negative") << "id" << QJsonValue(-4);
        QTest::newRow("id 1e300") << "id" << QJsonValue(1e300);
        QTest::newRow("id above 2^53") << "id" << QJsonValue(18014398509481984.0);
        QTest::newRow("id as text") << "id" << QJsonValue("77");
        QTest::newRow("id missing") << "id" << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("created_at 1e300") << "created_at" << QJsonValue(1e300);
        QTest::newRow("created_at negative") << "created_at" << QJsonValue(-1);
        QTest::newRow("created_at fraction") << "created_at" << QJsonValue(0.5);
        QTest::newRow("created_at as text") << "created_at" << QJsonValue("1700000000000");
    }
    void itemNumbersInRange()
    {
        QFETCH(QString, field);
        QFETCH(QJsonValue, value);
        auto peer = makePeer();
        QVERIFY(peer);
        QVERIFY(startReady());
        QJsonObject bad{{"id", 900000},
                        {"from_user_id", peerId},
                        {"to_user_id", me},
                        {"from_device_id", peer->crypto().deviceId()},
                        {"message_id", "00000000-0000-4000-8000-000000000001"},
                        {"kind", "text"},
                        {"type", 1},
                        {"body", "AAAA"},
                        {"commitment", "x"},
                        {"created_at", 1700000000000.0}};
        if (value.isUndefined())
            bad.remove(field);
        else
            bad.insert(field, value);
        area->addRawItem(me, svc->deviceId(), bad);
        QVERIFY(!peer->sendText(me, "after the bad one").isEmpty());
        QSignalSpy arrived(svc.get(), &MessengerService::messageArrived);
        svc->handleWsMessage({{"type", "messenger_inbox"}});
        QTRY_COMPARE(arrived.count(), 1);
        const int left = field == "id" ? 1 : 0;
        QTRY_COMPARE(area->inboxSize(me, svc->deviceId()), left);
        const QList<ChatEntry> &chat = svc->history()->entries(peerId);
        QCOMPARE(chat.size(), 1);
        QCOMPARE(chat.first().body, QString("after the bad one"));
    }

    // A message from the peer's device that does not open starts a session
    // repair; like a message, the repair leaves only once the new session
    // is on disk.
    void sessionRepairWaitsForTheDeviceFile_data()
    {
        QTest::addColumn<bool>("writable");
        QTest::newRow("device file written") << true;
        QTest::newRow("device file not written") << false;
    }
    void sessionRepairWaitsForTheDeviceFile()
    {
        QFETCH(bool, writable);
        auto peer = makePeer();
        QVERIFY(peer);
        QVERIFY(startReady());
        std::optional<FailingDeviceFile> failing;
        if (!writable)
            failing.emplace();
        LogCapture log;
        dev->server().clearRequests();
        area->addRawItem(me, svc->deviceId(),
                         {{"id", 910000},
                          {"from_user_id", peerId},
                          {"to_user_id", me},
                          {"from_device_id", peer->crypto().deviceId()},
                          {"message_id", "00000000-0000-4000-8000-000000000002"},
                          {"kind", "text"},
                          {"type", 1},
                          {"body", "AAAA"},
                          {"commitment", "x"},
                          {"created_at", 1700000000000.0}});
        svc->handleWsMessage({{"type", "messenger_inbox"}});
        const QString outcome =
            writable ? "Messenger: session repair sent" : "Messenger: session repair local_storage";
        QTRY_VERIFY_WITH_TIMEOUT(log.contains(outcome), 15000);
        QCOMPARE(dev->server().requestsTo("POST", "/api/messenger/keys/claim").size(), 1);
        const QList<DevRequest> sends = dev->server().requestsTo("POST", "/api/messenger/send");
        QCOMPARE(sends.size(), writable ? 1 : 0);
        if (writable)
            QCOMPARE(sends.first().json.value("kind").toString(), QString("control"));
        QCOMPARE(area->inboxSize(peerId, peer->crypto().deviceId()), writable ? 1 : 0);
    }

    // A hostile server floods the chat with 10,000 items that each make a
    // notice; the real messages between them are all kept, and the notices
    // fold into one entry per run.
    void noticeFloodKeepsMessages()
    {
        auto peer = makePeer();
        QVERIFY(peer);
        QVERIFY(startReady());
        const QString device = svc->deviceId();
        qint64 id = 5000000;
        const auto flood = [&](int count) {
            for (int i = 0; i < count; ++i) {
                // Alternately from a device nobody knows and from the
                // peer's own device with a body that does not decrypt.
                const bool unknown = i % 2 == 0;
                area->addRawItem(
                    me, device,
                    {{"id", double(++id)},
                     {"from_user_id", peerId},
                     {"to_user_id", me},
                     {"from_device_id", unknown ? QString("EVIL") : peer->crypto().deviceId()},
                     {"message_id",
                      QString("00000000-0000-4000-8000-%1").arg(id, 12, 10, QChar('0'))},
                     {"kind", "text"},
                     {"type", 1},
                     {"body", "AAAA"},
                     {"commitment", "x"},
                     {"created_at", 1700000000000.0}});
            }
        };
        QVERIFY(!peer->sendText(me, "real one").isEmpty());
        flood(4000);
        QVERIFY(!peer->sendText(me, "real two").isEmpty());
        flood(6000);
        QVERIFY(!peer->sendText(me, "real three").isEmpty());
        QCOMPARE(area->inboxSize(me, device), 10003);
        LogCapture log;
        svc->handleWsMessage({{"type", "messenger_inbox"}});
        QTRY_COMPARE_WITH_TIMEOUT(area->inboxSize(me, device), 0, 120000);
        const QList<ChatEntry> &chat = svc->history()->entries(peerId);
        QStringList texts;
        for (const ChatEntry &e : chat) {
            if (e.kind == "text")
                texts.append(e.body);
        }
        QCOMPARE(texts, QStringList({"real one", "real two", "real three"}));
        QCOMPARE(countKind(chat, "notice"), 2);
        QCOMPARE(svc->unreadTotal(), 3);
    }

    // A message at or before the newest one pruned from its chat is an old
    // one opened again: dropped, though acknowledged, and never shown as
    // new. A later one arrives as usual.
    void oldMessageAfterPruningIsDropped()
    {
        qint64 wall = QDateTime::currentMSecsSinceEpoch();
        svc->setClocks([&] { return wall; }, {});
        Config::instance().setMessengerHistoryHours(0);
        auto peer = makePeer();
        QVERIFY(peer);
        QVERIFY(startReady());
        const qint64 sent = wall - 1000;
        QVERIFY(!peer->sendText(me, "read and pruned", sent).isEmpty());
        QSignalSpy arrived(svc.get(), &MessengerService::messageArrived);
        svc->handleWsMessage({{"type", "messenger_inbox"}});
        QTRY_COMPARE(arrived.count(), 1);
        QTRY_COMPARE(area->inboxSize(me, svc->deviceId()), 0); // on disk
        svc->openChat(peerId);
        svc->markRead();
        wall += 49 * 3600000LL;
        svc->setHistoryHours(0); // prunes with the server's 48 hours
        QVERIFY(svc->history()->entries(peerId).isEmpty());

        svc->stop(); // the mark outlives a restart
        QVERIFY(startReady());
        QVERIFY(!peer->sendText(me, "read and pruned", sent).isEmpty());
        QVERIFY(!peer->sendText(me, "really new", sent + 1).isEmpty());
        svc->handleWsMessage({{"type", "messenger_inbox"}});
        QTRY_COMPARE(arrived.count(), 2);
        QTRY_COMPARE(area->inboxSize(me, svc->deviceId()), 0);
        const QList<ChatEntry> &chat = svc->history()->entries(peerId);
        QCOMPARE(chat.size(), 1);
        QCOMPARE(chat.first().body, QString("really new"));
        QCOMPARE(svc->unreadTotal(), 1);
    }

    // The messenger's folders are the user's alone, whatever the umask.
    void foldersAreUserOnly()
    {
        const mode_t old = ::umask(022);
        auto peer = makePeer();
        QVERIFY(peer);
        QVERIFY(startReady());
        QVERIFY(!peer->sendText(me, "hello").isEmpty());
        QSignalSpy arrived(svc.get(), &MessengerService::messageArrived);
        svc->handleWsMessage({{"type", "messenger_inbox"}});
        QTRY_COMPARE(arrived.count(), 1);
        QTRY_VERIFY(MessengerHistory::hasChatFiles(userFolder()));
        ::umask(old);
        QCOMPARE(folderMode(MessengerCrypto::storageRoot()), 0700);
        QCOMPARE(folderMode(userFolder()), 0700);
        QCOMPARE(folderMode(userFolder() + "/chats"), 0700);
    }

    // Sign-out and both wipes remove the user's folder only when it is a
    // folder: a link to another place leaves that place untouched.
    void folderThatIsALinkIsNotEmptied_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("sign-out") << "signout";
        QTest::newRow("age block with the device loaded") << "loaded";
        QTest::newRow("age block, device only on disk") << "disk";
    }
    void folderThatIsALinkIsNotEmptied()
    {
        QFETCH(QString, path);
        const QString victim = dir->filePath("precious");
        QVERIFY(QDir().mkpath(victim));
        QFile keep(victim + "/keep.txt");
        QVERIFY(keep.open(QIODevice::WriteOnly));
        keep.close();
        QVERIFY(QDir().mkpath(MessengerCrypto::storageRoot()));
        QVERIFY(QFile::link(victim, userFolder()));
        LogCapture log;
        if (path == "signout") {
            svc->start();
            QTRY_VERIFY(svc->loaded());
            svc->onSignedOut();
        } else {
            if (path == "loaded")
                QVERIFY(startReady());
            area->setAgeBlocked(me, true);
            if (path == "disk")
                svc->start();
            else
                svc->handleWsMessage({{"type", "messenger_policy"}});
            QTRY_VERIFY(svc->ageBlocked());
        }
        QVERIFY(QFile::exists(victim + "/keep.txt"));
        QVERIFY(QFileInfo(userFolder()).isSymLink());
        QVERIFY(log.messages().join('\n').contains("not removing"));
        QFile::remove(userFolder());
    }

    void checkMessage_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("empty");
        QTest::addColumn<bool>("tooLong");
        QTest::addColumn<bool>("canSend");
        QTest::addColumn<int>("length");
        QTest::newRow("blank") << "   " << true << false << false << 0;
        QTest::newRow("fine") << "hello" << false << false << true << 5;
        QTest::newRow("2001") << QString(2001, 'a') << false << true << false << 2001;
        QTest::newRow("blocked") << "you scammer" << false << false << false << 11;
        // Whitespace at either end does not count; a character outside the
        // basic plane counts twice.
        QTest::newRow("trimmed") << " \n" + QString(1999, 'a') +
                                        QString::fromUtf8("\xF0\x9F\x98\x80") + "\n "
                                 << false << true << false << 2001;
        // The limit is judged on the text that would be sent: a removed link
        // counts as its marker.
        QTest::newRow("link stripped") << QString(1990, 'a') + " other.xyz/very/long/address"
                                       << false << false << true << 1994;
        QTest::newRow("link stripped over")
            << QString(1997, 'a') + " other.xyz" << false << true << false << 2001;
    }
    void checkMessage()
    {
        QFETCH(QString, text);
        QFETCH(bool, empty);
        QFETCH(bool, tooLong);
        QFETCH(bool, canSend);
        QFETCH(int, length);
        area->setPolicy(me, {{"filter", QJsonObject{{"blocked", QJsonArray{"scam"}}}}});
        QVERIFY(startReady());
        const QVariantMap check = svc->checkMessage(text, "[x]");
        QCOMPARE(check.value("empty").toBool(), empty);
        QCOMPARE(check.value("tooLong").toBool(), tooLong);
        QCOMPARE(check.value("canSend").toBool(), canSend);
        QCOMPARE(check.value("text").toString().isEmpty(), empty);
        QCOMPARE(check.value("length").toInt(), length);
        // The check and the send agree on the length.
        svc->openChat(peerId);
        if (!empty && !check.value("blocked").toStringList().size()) {
            QSignalSpy rejected(svc.get(), &MessengerService::sendRejected);
            QCOMPARE(svc->send(text, "[x]"), !tooLong);
            QCOMPARE(rejected.count(), tooLong ? 1 : 0);
        }
    }
};

QUARNS_TEST_MAIN(TestMessengerService)
#include "tst_messengerservice.moc"

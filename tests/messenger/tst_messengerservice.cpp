#include "DevServerFixture.h"
#include "LogCapture.h"
#include "MessengerPeer.h"
#include "TestEnvironment.h"

#include "core/Config.h"
#include "devserver/MessengerArea.h"
#include "messenger/ChatEntry.h"
#include "messenger/MessengerHistory.h"
#include "messenger/MessengerService.h"
#include "platform/DataProtection.h"

#include <QSignalSpy>
#include <QTemporaryDir>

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

const ChatEntry *lastEntry(MessengerService &s, int peer)
{
    const QList<ChatEntry> &list = s.history()->entries(peer);
    return list.isEmpty() ? nullptr : &list.last();
}

} // namespace

// The messenger service against the in-process devserver, with a second
// chat device in the test as the peer.
class TestMessengerService : public QObject {
    Q_OBJECT

    std::unique_ptr<DevServerFixture> dev;
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<MessengerService> svc;
    MessengerArea *area = nullptr;
    int me = 0;
    int peerId = 0;

    bool startReady()
    {
        svc->start();
        return QTest::qWaitFor([&] { return svc->transportReady(); }, 15000);
    }
    std::unique_ptr<MessengerPeer> makePeer()
    {
        auto peer = std::make_unique<MessengerPeer>(dev->server(), peerId, dir->filePath("peer"));
        return peer->registerDevice() ? std::move(peer) : nullptr;
    }
    QString userFolder() const
    {
        return MessengerCrypto::storageRoot() + "/" + QString::number(me);
    }

private Q_SLOTS:
    void init()
    {
        dev = std::make_unique<DevServerFixture>();
        dir = std::make_unique<QTemporaryDir>();
        area = dev->server().area<MessengerArea>();
        area->setRequireFriends(false);
        peerId = dev->server().accounts().addUser("peer@x.test", "pw-peer-1234", "Peer").id;
        me = dev->signInNewUser("Me").id;
        area->setAgeConfirmed(me, true);
        area->setAgeConfirmed(peerId, true);
        svc = std::make_unique<MessengerService>();
        QDir(MessengerCrypto::storageRoot()).removeRecursively();
        // Only the inbox of a registered device answers; registrations
        // answered by a test control are not registered.
    }
    void cleanup()
    {
        svc.reset();
        dev.reset();
        dir.reset();
        QDir(MessengerCrypto::storageRoot()).removeRecursively();
    }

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

    void policy_data()
    {
        QTest::addColumn<QJsonObject>("fields");
        QTest::addColumn<bool>("available");
        QTest::addColumn<QString>("setupError");
        QTest::addColumn<int>("historyMaxHours");
        QTest::newRow("default") << QJsonObject{} << true << "" << 48;
        QTest::newRow("chat disabled") << QJsonObject{{"enabled", false}} << false << "" << 48;
        QTest::newRow("muted, device still set up")
            << QJsonObject{{"muted", QJsonObject{{"reason", "spam"}}}} << false << "" << 48;
        QTest::newRow("banned") << QJsonObject{{"muted", QJsonObject{{"scope", "account"}}}}
                                << false << "" << 48;
        QTest::newRow("no session id")
            << QJsonObject{{"session_id", QJsonValue::Null}} << false << "session_required" << 48;
        QTest::newRow("shorter history") << QJsonObject{{"history_hours", 24}} << true << "" << 24;
        QTest::newRow("history hours 0 ignored")
            << QJsonObject{{"history_hours", 0}} << true << "" << 48;
    }
    void policy()
    {
        QFETCH(QJsonObject, fields);
        QFETCH(bool, available);
        QFETCH(QString, setupError);
        QFETCH(int, historyMaxHours);
        area->setPolicy(me, fields);
        svc->start();
        QTRY_VERIFY(svc->loaded());
        if (available)
            QTRY_VERIFY(svc->transportReady());
        QTRY_COMPARE(svc->setupError(), setupError);
        QTest::qWait(50);
        QCOMPARE(svc->available(), available);
        QCOMPARE(svc->historyMaxHours(), historyMaxHours);
        QCOMPARE(svc->maxLength(), 2000);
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
        QCOMPARE(area->inboxSize(peerId, peer->crypto().deviceId), 1);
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
        QTRY_COMPARE(area->inboxSize(peerId, second.crypto().deviceId), 1);
        QTRY_COMPARE(stateOf(unseen), QString("sent"));
        QCOMPARE(stateOf(seen), QString("delivered"));
        // The first computer gets a second copy under the same id, which it
        // ignores.
        QCOMPARE(area->inboxSize(peerId, first->crypto().deviceId), 3);

        // Both computers are removed before either fetched it: nothing can
        // reach the peer now.
        for (const QString &device : {first->crypto().deviceId, second.crypto().deviceId}) {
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
        QCOMPARE(area->inboxSize(peerId, third.crypto().deviceId), 1);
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

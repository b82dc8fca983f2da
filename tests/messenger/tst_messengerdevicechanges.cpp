#include "MessengerPeer.h"
#include "MessengerServiceUsers.h"
#include "TestEnvironment.h"

#include "devserver/MessengerArea.h"
#include "messenger/ChatEntry.h"
#include "messenger/ChatMessageModel.h"
#include "messenger/ChatRules.h"
#include "messenger/MessengerHistory.h"
#include "messenger/MessengerService.h"

#include <QDateTime>
#include <QSignalSpy>

#include <optional>
#include <vector>

namespace {

QStringList order(MessengerService &s, int peer)
{
    QStringList list;
    for (const ChatEntry &e : s.history()->entries(peer))
        list.append(e.kind == "notice" ? "notice:" + e.notice : e.body);
    return list;
}

} // namespace

// The messenger service as chat devices come and go: the time a message
// sent again to a new device shows there, the messages of a computer whose
// chat device was removed, and what such a computer says at its next start.
class TestMessengerDeviceChanges : public QObject, private MessengerServiceUsers {
    Q_OBJECT

    // The peer's message, once it is stored here.
    const ChatEntry *receive(MessengerPeer &peer, const QString &text,
                             const MessengerPeer::Tamper &tamper = {})
    {
        const QString id = peer.sendText(me, text, 0, tamper);
        if (id.isEmpty())
            return nullptr;
        svc->handleWsMessage({{"type", "messenger_inbox"}});
        if (!QTest::qWaitFor([&] { return svc->history()->contains(peerId, id); }, 10000))
            return nullptr;
        return svc->history()->find(peerId, id);
    }
    // Another computer of this user removes this one's chat device.
    bool removeFromElsewhere(const QString &deviceId)
    {
        MessengerPeer laptop(dev->server(), me, dir->filePath("laptop"));
        if (deviceId.isEmpty() || !laptop.registerDevice())
            return false;
        int status = 0;
        laptop.request("DELETE", "/api/messenger/devices/" + deviceId, {}, &status);
        return status == 200;
    }

    int requestCount(const QByteArray &method, const QString &path) const
    {
        return int(dev->server().requestsTo(method, path).size());
    }

private Q_SLOTS:
    void init() { startService(); }
    void cleanup() { stopService(); }

    // A message sent again carries the time the server gave it first,
    // sealed in: the receiver shows it then and in its place, when that
    // time is not later than the server's time of the copy and at most a
    // few days earlier. Without it, or with one out of bounds, the server's
    // time counts.
    void firstTimeOfAMessageSentAgain_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<bool>("shownFirst");
        QTest::newRow("none") << "none" << false;
        QTest::newRow("a minute earlier") << "minute" << true;
        QTest::newRow("later than the copy") << "later" << false;
        QTest::newRow("four days earlier") << "days" << false;
        QTest::newRow("not a number") << "text" << false;
    }
    void firstTimeOfAMessageSentAgain()
    {
        QFETCH(QString, first);
        QFETCH(bool, shownFirst);
        auto peer = makePeer();
        QVERIFY(peer);
        QVERIFY(startReady());
        const ChatEntry *before = receive(*peer, "written earlier");
        QVERIFY(before);
        const qint64 beforeAt = before->at;

        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        QJsonValue value;
        if (first == "minute")
            value = double(now - 60000);
        else if (first == "later")
            value = double(now + 60000);
        else if (first == "days")
            value = double(now - 4LL * 24 * 3600 * 1000);
        else if (first == "text")
            value = "yesterday";
        MessengerPeer::Tamper tamper;
        if (first != "none")
            tamper.payload = [value](QJsonObject &payload) { payload.insert("first_at", value); };
        const ChatEntry *again = receive(*peer, "sent again", tamper);
        QVERIFY(again);
        if (shownFirst) {
            QCOMPARE(again->at, now - 60000);
            QCOMPARE(order(*svc, peerId), (QStringList{"sent again", "written earlier"}));
        } else {
            QVERIFY(again->at >= now);
            QVERIFY(again->at >= beforeAt);
            QCOMPARE(order(*svc, peerId), (QStringList{"written earlier", "sent again"}));
        }
        QCOMPARE(svc->unreadTotal(), 2);
    }

    // The bounds of that rule; -1 stands for a message without a first
    // time.
    void shownTimeBounds_data()
    {
        constexpr qint64 server = 1800000000000;
        constexpr qint64 window = ChatRules::kFirstTimeWindowMs;
        QTest::addColumn<qint64>("first");
        QTest::addColumn<qint64>("shown");
        QTest::newRow("none") << qint64(-1) << server;
        QTest::newRow("the copy's own time") << server << server;
        QTest::newRow("a millisecond later") << server + 1 << server;
        QTest::newRow("the window's start") << server - window << server - window;
        QTest::newRow("before the window") << server - window - 1 << server;
        QTest::newRow("zero") << qint64(0) << server;
    }
    void shownTimeBounds()
    {
        QFETCH(qint64, first);
        QFETCH(qint64, shown);
        const std::optional<qint64> given = first < 0 ? std::nullopt : std::optional(first);
        QCOMPARE(ChatRules::shownTime(1800000000000, given), shown);
    }

    // A message that failed for lack of network, then this computer's chat
    // device is removed on another computer: the message can never go from
    // here, so it says so without Retry, and a Retry says why it does
    // nothing.
    void unsentMessageAfterTheRemoval()
    {
        auto peer = makePeer();
        QVERIFY(peer);
        QVERIFY(startReady());
        svc->openChat(peerId);
        QTRY_COMPARE(svc->peerReady(), 1);
        // Every attempt is cut, also the one the network layer makes again
        // by itself.
        DevOverride cut;
        cut.dropConnection = true;
        dev->server().setOverride("POST", "/api/messenger/send", cut);
        QVERIFY(svc->send("while the network was gone", "[link]"));
        const QString id = lastEntry(*svc, peerId)->id;
        QTRY_COMPARE(svc->history()->find(peerId, id)->state, QString("failed"));
        dev->server().clearOverrides();
        ChatMessageModel *model = svc->model();
        const QModelIndex row = model->index(model->rowCount() - 1);
        QCOMPARE(row.data(ChatMessageModel::MessageIdRole).toString(), id);
        QCOMPARE(row.data(ChatMessageModel::ErrorRole).toString(), QString("offline"));

        QVERIFY(removeFromElsewhere(svc->deviceId()));
        QSignalSpy rowChanged(model, &QAbstractItemModel::dataChanged);
        svc->handleWsMessage({{"type", "messenger_devices"}, {"user_id", me}});
        QTRY_COMPARE(svc->setupError(), QString("device_removed"));
        QCOMPARE(row.data(ChatMessageModel::ErrorRole).toString(), QString("device_removed"));
        QCOMPARE(row.data(ChatMessageModel::SendStateRole).toString(), QString("failed"));
        // The row is told, so a view shows the new reason at once.
        QVERIFY(!rowChanged.isEmpty());

        const qsizetype sends = dev->server().requestsTo("POST", "/api/messenger/send").size();
        QSignalSpy rejected(svc.get(), &MessengerService::sendRejected);
        svc->retry(id);
        QCOMPARE(rejected.count(), 1);
        QCOMPARE(rejected[0][0].toString(), QString("device_removed"));
        QCOMPARE(svc->history()->find(peerId, id)->state, QString("failed"));
        QTest::qWait(50);
        QCOMPARE(dev->server().requestsTo("POST", "/api/messenger/send").size(), sends);
    }

    // While the chat cannot be used, a Retry says why instead of doing
    // nothing.
    void retryWhileTheChatIsNotAvailable()
    {
        auto peer = makePeer();
        QVERIFY(peer);
        QVERIFY(startReady());
        svc->openChat(peerId);
        QTRY_COMPARE(svc->peerReady(), 1);
        dev->server().setOverride("POST", "/api/messenger/send",
                                  DevOverride::answer(429, {{"code", "rate_limited"}}));
        QVERIFY(svc->send("too fast", "[link]"));
        const QString id = lastEntry(*svc, peerId)->id;
        QTRY_COMPARE(svc->history()->find(peerId, id)->error, QString("rate_limited"));

        area->setPolicy(me, {{"enabled", false}});
        svc->handleWsMessage({{"type", "messenger_policy"}});
        QTRY_VERIFY(!svc->available());
        QSignalSpy rejected(svc.get(), &MessengerService::sendRejected);
        svc->retry(id);
        QCOMPARE(rejected.count(), 1);
        QCOMPARE(rejected[0][0].toString(), QString("not_available"));
        QCOMPARE(svc->history()->find(peerId, id)->state, QString("failed"));
    }

    // This computer's chat device was removed on another computer while the
    // launcher was closed: at the next start it begins with a new device,
    // and each chat whose messages went with the old one says why, once.
    void historyGoneWithARemovalSaysWhy()
    {
        auto peer = makePeer();
        QVERIFY(peer);
        QVERIFY(startReady());
        QVERIFY(receive(*peer, "before the removal"));
        const int other = peerId + 1000;
        ChatEntry mine;
        mine.id = "own-1";
        mine.kind = "text";
        mine.mine = true;
        mine.at = QDateTime::currentMSecsSinceEpoch();
        mine.body = mine.raw = "to another friend";
        mine.state = "delivered";
        svc->history()->append(other, mine);
        svc->history()->flush();
        const QString old = svc->deviceId();
        svc->stop();
        QVERIFY(removeFromElsewhere(old));

        QVERIFY(startReady());
        QVERIFY(svc->deviceId() != old);
        for (int chat : {peerId, other})
            QCOMPARE(order(*svc, chat), QStringList{"notice:history_deleted"});
        // A chat that held nothing here says nothing.
        QVERIFY(svc->history()->entries(peerId + 2000).isEmpty());
        svc->openChat(peerId);
        QCOMPARE(svc->model()->rowCount(), 1);

        // Said once: not again at the start after.
        svc->stop();
        QVERIFY(startReady());
        for (int chat : {peerId, other})
            QCOMPARE(order(*svc, chat), QStringList{"notice:history_deleted"});
        QVERIFY(receive(*peer, "after the removal"));
        QCOMPARE(order(*svc, peerId), (QStringList{"notice:history_deleted", "after the removal"}));
    }

    // The server refused this computer's keys (a relay answered 503): the
    // chat works here, its own messages go, but no friend can write to the
    // user until the upload, tried again by itself, is taken; the service
    // says so meanwhile, not after, and the friend's next message arrives.
    void keysRefusedThenTaken()
    {
        svc->setKeyRetryDelays(50, 400);
        auto peer = makePeer();
        QVERIFY(peer);
        dev->server().clearRequests();
        // The first upload is refused, the next held until the test lets it
        // through (the first entry that matches answers).
        dev->server().setOverride("POST", "/api/messenger/keys", DevOverride::answer(503, {}, 1));
        DevOverride held;
        held.hold = true;
        held.times = 1;
        dev->server().setOverride("*", "/api/messenger/keys", held);
        QVERIFY(startReady());
        QVERIFY(svc->keysMissing());
        QVERIFY(svc->available());
        svc->openChat(peerId);
        QTRY_COMPARE(svc->peerReady(), 1);
        QVERIFY(svc->send("mine still goes", "[link]"));
        QTRY_COMPARE(lastEntry(*svc, peerId)->state, QString("sent"));
        QVERIFY(peer->sendText(me, "cannot reach you").isEmpty());

        QTRY_COMPARE(dev->server().heldCount("*", "/api/messenger/keys"), 1);
        QVERIFY(svc->keysMissing());
        QSignalSpy ready(svc.get(), &MessengerService::readyChanged);
        QCOMPARE(dev->server().releaseHeld("*", "/api/messenger/keys"), 1);
        QTRY_VERIFY(!svc->keysMissing());
        QVERIFY(ready.count() >= 1);
        const ChatEntry *got = receive(*peer, "now it arrives");
        QVERIFY(got);
        QCOMPARE(got->body, QString("now it arrives"));
        QVERIFY(!svc->keysMissing());
        QCOMPARE(requestCount("POST", "/api/messenger/keys"), 2);
    }

    // A computer refused for too many chat devices lists the user's other
    // devices (so one can be removed from its settings) and sets itself up
    // once one is gone: removed here, removed elsewhere (the server tells
    // the channel), or found at the opening of a chat.
    void refusedComputerJoinsOnceThereIsRoom_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("removed here") << "here";
        QTest::newRow("removed elsewhere") << "elsewhere";
        QTest::newRow("chat opened") << "opened";
    }
    void refusedComputerJoinsOnceThereIsRoom()
    {
        QFETCH(QString, how);
        // Only a removal known lets it in within the test.
        svc->setSetupRetryDelays(60000, 60000, 50);
        std::vector<std::unique_ptr<MessengerPeer>> others;
        for (int i = 0; i < MessengerArea::kMaxDevices; ++i) {
            others.push_back(std::make_unique<MessengerPeer>(
                dev->server(), me, dir->filePath(QString("pc%1").arg(i))));
            QVERIFY(others.back()->registerDevice());
        }
        dev->server().clearRequests();
        svc->start();
        QTRY_COMPARE_WITH_TIMEOUT(svc->setupError(), QString("too_many_devices"), 15000);
        QCOMPARE(svc->sendLock(), QString("too_many_devices"));
        QTRY_COMPARE(svc->ownDevices().size(), MessengerArea::kMaxDevices);
        for (const QVariant &d : svc->ownDevices())
            QVERIFY(!d.toMap().value("current").toBool());
        // The settings ask again: the list comes again.
        svc->loadOwnDevices();
        QTRY_COMPARE(requestCount("GET", "/api/messenger/devices"), 2);
        svc->refresh();
        QCOMPARE(requestCount("POST", "/api/messenger/devices"), 1);

        const QString gone = others.front()->crypto().deviceId();
        if (how == "here") {
            QSignalSpy removed(svc.get(), &MessengerService::deviceRemoved);
            svc->removeDevice(gone);
            QTRY_COMPARE(removed.count(), 1);
            QVERIFY(removed[0][0].toBool());
        } else {
            int status = 0;
            others.back()->request("DELETE", "/api/messenger/devices/" + gone, {}, &status);
            QCOMPARE(status, 200);
            if (how == "elsewhere")
                svc->handleWsMessage({{"type", "messenger_devices"}, {"user_id", me}});
            else
                svc->openChat(peerId);
        }
        QTRY_VERIFY_WITH_TIMEOUT(svc->transportReady(), 15000);
        QVERIFY(svc->setupError().isEmpty());
        QCOMPARE(requestCount("POST", "/api/messenger/devices"), 2);
        svc->loadOwnDevices();
        const auto listsThisOne = [&] {
            const QVariantList list = svc->ownDevices();
            return std::any_of(list.cbegin(), list.cend(), [](const QVariant &d) {
                return d.toMap().value("current").toBool();
            });
        };
        QTRY_VERIFY(listsThisOne());
        QCOMPARE(svc->ownDevices().size(), MessengerArea::kMaxDevices);
    }
};

QUARNS_TEST_MAIN(TestMessengerDeviceChanges)
#include "tst_messengerdevicechanges.moc"

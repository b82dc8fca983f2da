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

    // The server's clock, where a test sets it.
    qint64 serverNow = 0;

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

private Q_SLOTS:
    void init() { startService(); }
    void cleanup() { stopService(); }

    // A message sealed as sent again shows at the time the server gave it
    // first, when that lies hours or days (at most three) before its copy
    // and not after it. Without the mark (an older launcher's message, or
    // one a peer dated back by itself) the server's time of the copy counts.
    // The server's clock stands where a test puts it: the message written
    // earlier four days before the copy, so that no time here goes above it.
    void firstTimeOfAMessageSentAgain_data()
    {
        constexpr qint64 hour = 3600LL * 1000;
        QTest::addColumn<QJsonValue>("first");
        QTest::addColumn<QJsonValue>("mark");
        // How long before the copy it shows; 0: at the copy.
        QTest::addColumn<qint64>("shownBefore");
        QTest::newRow("five hours earlier")
            << QJsonValue(-5 * hour) << QJsonValue(true) << 5 * hour;
        QTest::newRow("two days earlier")
            << QJsonValue(-48 * hour) << QJsonValue(true) << 48 * hour;
        QTest::newRow("three days earlier")
            << QJsonValue(-72 * hour) << QJsonValue(true) << 72 * hour;
        QTest::newRow("three days and a minute earlier")
            << QJsonValue(-72 * hour - 60000) << QJsonValue(true) << qint64(0);
        QTest::newRow("later than the copy") << QJsonValue(60000) << QJsonValue(true) << qint64(0);
        QTest::newRow("not a number") << QJsonValue("yesterday") << QJsonValue(true) << qint64(0);
        QTest::newRow("no first time") << QJsonValue() << QJsonValue(true) << qint64(0);
        QTest::newRow("without the mark") << QJsonValue(-5 * hour) << QJsonValue() << qint64(0);
        QTest::newRow("marked false") << QJsonValue(-5 * hour) << QJsonValue(false) << qint64(0);
        QTest::newRow("marked with a text")
            << QJsonValue(-5 * hour) << QJsonValue("true") << qint64(0);
    }
    void firstTimeOfAMessageSentAgain()
    {
        QFETCH(QJsonValue, first);
        QFETCH(QJsonValue, mark);
        QFETCH(qint64, shownBefore);
        const qint64 copyAt = QDateTime::currentMSecsSinceEpoch();
        serverNow = copyAt - 96LL * 3600 * 1000;
        area->setClock([this] { return serverNow; });
        auto peer = makePeer();
        QVERIFY(peer);
        QVERIFY(startReady());
        const ChatEntry *before = receive(*peer, "written earlier");
        QVERIFY(before);
        QCOMPARE(before->at, serverNow);

        serverNow = copyAt;
        MessengerPeer::Tamper tamper;
        tamper.payload = [&](QJsonObject &payload) {
            if (first.isDouble())
                payload.insert("first_at", double(copyAt + qint64(first.toDouble())));
            else if (!first.isNull())
                payload.insert("first_at", first);
            if (!mark.isNull())
                payload.insert("resent", mark);
        };
        const ChatEntry *again = receive(*peer, "sent again", tamper);
        QVERIFY(again);
        QCOMPARE(again->at, copyAt - shownBefore);
        QCOMPARE(order(*svc, peerId), (QStringList{"written earlier", "sent again"}));
        QCOMPARE(svc->unreadTotal(), 2);
    }

    // A time sealed in never puts a message above an entry this computer
    // holds already (the chat opened at its newest entry would not show
    // it): it goes right after the newest one.
    void firstTimeNeverAboveWhatWasShown_data()
    {
        constexpr qint64 hour = 3600LL * 1000;
        QTest::addColumn<qint64>("firstBefore");
        QTest::newRow("five hours earlier") << 5 * hour;
        QTest::newRow("two days earlier") << 48 * hour;
    }
    void firstTimeNeverAboveWhatWasShown()
    {
        QFETCH(qint64, firstBefore);
        constexpr qint64 hour = 3600LL * 1000;
        const qint64 copyAt = QDateTime::currentMSecsSinceEpoch();
        serverNow = copyAt - 96 * hour;
        area->setClock([this] { return serverNow; });
        auto peer = makePeer();
        QVERIFY(peer);
        QVERIFY(startReady());
        QVERIFY(receive(*peer, "days ago"));
        serverNow = copyAt - hour;
        const ChatEntry *shown = receive(*peer, "an hour ago");
        QVERIFY(shown);
        const qint64 shownAt = shown->at;
        svc->openChat(peerId);
        ChatMessageModel *model = svc->model();
        QCOMPARE(model->rowCount(), 2);

        serverNow = copyAt;
        MessengerPeer::Tamper tamper;
        tamper.payload = [&](QJsonObject &payload) {
            payload.insert("first_at", double(copyAt - firstBefore));
            payload.insert("resent", true);
        };
        const ChatEntry *again = receive(*peer, "sent again", tamper);
        QVERIFY(again);
        QCOMPARE(again->at, shownAt + 1);
        QCOMPARE(order(*svc, peerId), (QStringList{"days ago", "an hour ago", "sent again"}));
        QCOMPARE(model->rowCount(), 3);
        QCOMPARE(model->index(2).data(ChatMessageModel::BodyRole).toString(),
                 QString("sent again"));
    }

    // The bounds of that rule at their real scale; -1 stands for a message
    // without a first time (or one not sealed as sent again), `newest` for
    // the latest time the chat holds.
    void shownTimeBounds_data()
    {
        constexpr qint64 server = 1800000000000;
        constexpr qint64 hour = 3600LL * 1000;
        QTest::addColumn<qint64>("first");
        QTest::addColumn<qint64>("newest");
        QTest::addColumn<qint64>("shown");
        QTest::newRow("none") << qint64(-1) << qint64(0) << server;
        QTest::newRow("the copy's own time") << server << qint64(0) << server;
        QTest::newRow("a millisecond later") << server + 1 << qint64(0) << server;
        QTest::newRow("an hour earlier") << server - hour << qint64(0) << server - hour;
        QTest::newRow("two days earlier") << server - 48 * hour << qint64(0) << server - 48 * hour;
        QTest::newRow("three days earlier")
            << server - 72 * hour << qint64(0) << server - 72 * hour;
        QTest::newRow("three days and a millisecond earlier")
            << server - 72 * hour - 1 << qint64(0) << server;
        QTest::newRow("a week earlier") << server - 168 * hour << qint64(0) << server;
        QTest::newRow("zero") << qint64(0) << qint64(0) << server;
        QTest::newRow("after the newest entry")
            << server - 5 * hour << server - 48 * hour << server - 5 * hour;
        QTest::newRow("above the newest entry")
            << server - 48 * hour << server - hour << server - hour + 1;
        QTest::newRow("at the newest entry") << server - hour << server - hour << server - hour + 1;
        QTest::newRow("newest at the copy's time") << server - hour << server << server;
        // This computer's clock ahead of the server's: no later than the
        // copy, as a message without a first time.
        QTest::newRow("newest after the copy") << server - hour << server + hour << server;
    }
    void shownTimeBounds()
    {
        QFETCH(qint64, first);
        QFETCH(qint64, newest);
        QFETCH(qint64, shown);
        const std::optional<qint64> given = first < 0 ? std::nullopt : std::optional(first);
        QCOMPARE(ChatRules::shownTime(1800000000000, given, newest), shown);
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
};

QUARNS_TEST_MAIN(TestMessengerDeviceChanges)
#include "tst_messengerdevicechanges.moc"

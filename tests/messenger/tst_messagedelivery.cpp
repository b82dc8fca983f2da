#include "MessengerPeer.h"
#include "MessengerUsers.h"
#include "TestEnvironment.h"

#include "devserver/MessengerArea.h"
#include "messenger/ChatDeviceSetup.h"
#include "messenger/ChatEntry.h"
#include "messenger/CommitHook.h"
#include "messenger/DeliveryQueue.h"
#include "messenger/MessageDelivery.h"
#include "messenger/MessengerCrypto.h"
#include "messenger/MessengerHistory.h"
#include "network/ApiClient.h"

#include <QJsonArray>
#include <QSignalSpy>

#include <atomic>
#include <memory>
#include <optional>

namespace {

// While set, every write of the device file fails at its commit: a folder
// has taken the file's place, so the new version cannot replace it.
std::atomic<bool> g_failDeviceFile{false};

void failDeviceCommit(const QString &path, bool committed)
{
    if (committed || !path.endsWith("/device.bin") || !g_failDeviceFile.load())
        return;
    if (!QFileInfo(path).isDir()) {
        QFile::remove(path);
        QDir().mkdir(path);
    }
}

} // namespace

// One message's delivery on its own, driven the way the service's queue
// drives it, against the in-process devserver: this computer's chat device
// is set up for real, the peer's devices are drivers in the test.
class TestMessageDelivery : public QObject, private MessengerUsers {
    Q_OBJECT

    std::unique_ptr<MessengerHistory> history;
    std::unique_ptr<ChatDeviceSetup> setup;
    DeliveryQueue queue;
    // Counts test functions; an answer for an earlier one is dropped.
    int round = 0;

    ChatDeviceSetup::Reply answer(ChatDeviceSetup::Reply callback)
    {
        return [this, callback, asked = round](bool ok, int, const QJsonObject &r) {
            if (asked == round)
                callback(ok, ok ? 200 : r.value("_status").toInt(), r);
        };
    }
    void post(const QString &path, const QJsonObject &body, ChatDeviceSetup::Reply reply)
    {
        ApiClient::instance().post(
            path, body, [a = answer(reply)](bool ok, const QJsonObject &r) { a(ok, 0, r); });
    }

    bool setUp()
    {
        auto policy = std::make_shared<std::optional<QJsonObject>>();
        ApiClient::instance().get("/api/messenger/policy", [policy](bool ok, const QJsonObject &r) {
            *policy = ok ? r : QJsonObject();
        });
        if (!QTest::qWaitFor([&] { return policy->has_value(); }, 10000))
            return false;
        const qint64 session = qint64((*policy)->value("session_id").toDouble());
        ChatDeviceSetup::Wiring w;
        w.allowed = [] { return true; };
        w.sessionId = [session] { return session; };
        w.get = [this](const QString &path, ChatDeviceSetup::Reply reply) {
            ApiClient::instance().get(
                path, [a = answer(reply)](bool ok, const QJsonObject &r) { a(ok, 0, r); });
        };
        w.post = [this](const QString &path, const QJsonObject &body,
                        ChatDeviceSetup::Reply reply) { post(path, body, std::move(reply)); };
        w.del = [](const QString &, ChatDeviceSetup::Done done) { done(false); };
        w.receiverHolds = [] { return false; };
        w.monotonicNow = [] { return qint64(1000); };
        setup = std::make_unique<ChatDeviceSetup>(history.get(), std::move(w));
        setup->start(me);
        setup->ensure();
        return QTest::qWaitFor([&] { return setup->ready() || !setup->setupError().isEmpty(); },
                               15000) &&
               setup->ready() && history->isOpen();
    }
    std::unique_ptr<MessengerPeer> peerDevice(const QString &name)
    {
        auto device = std::make_unique<MessengerPeer>(dev->server(), peerId, dir->filePath(name));
        return device->registerDevice() ? std::move(device) : nullptr;
    }
    bool fetch(int userId)
    {
        auto result = std::make_shared<std::optional<bool>>();
        setup->fetchDevices(userId, [result](bool ok) { *result = ok; });
        return QTest::qWaitFor([&] { return result->has_value(); }, 10000) && **result;
    }

    // A message written to the peer, as send() stores it.
    QString write(const QString &text)
    {
        ChatEntry e;
        e.id = MessengerCrypto::newMessageId();
        e.kind = "text";
        e.mine = true;
        e.at = 1000;
        e.body = e.raw = text;
        e.state = "sending";
        history->append(peerId, e);
        return e.id;
    }
    QString stateOf(const QString &id)
    {
        const ChatEntry *e = history->find(peerId, id);
        if (!e)
            return "none";
        return e->error.isEmpty() ? e->state : e->state + ":" + e->error;
    }
    // The next message of the queue as a delivery, ended through the queue
    // as the service ends it.
    std::unique_ptr<MessageDelivery> startNext()
    {
        const std::shared_ptr<OutgoingDelivery> record = queue.startNext();
        if (!record)
            return nullptr;
        MessageDelivery::Wiring w;
        w.device = setup.get();
        w.history = history.get();
        w.ownUserId = me;
        w.post = [this](const QString &path, const QJsonObject &body,
                        MessageDelivery::Reply reply) { post(path, body, std::move(reply)); };
        auto delivery = std::make_unique<MessageDelivery>(record, std::move(w));
        MessageDelivery *d = delivery.get();
        connect(d, &Job::ended, this, [this, d](Job::Status outcome) {
            queue.finish(outcome == Job::Status::Succeeded, d->confirmed());
        });
        return delivery;
    }
    int sendRequests() const
    {
        return int(dev->server().requestsTo("POST", "/api/messenger/send").size());
    }

private Q_SLOTS:
    void init()
    {
        startUsers();
        history = std::make_unique<MessengerHistory>();
        queue.clear();
    }
    void cleanup()
    {
        ++round;
        g_failDeviceFile = false;
        CommitHook::set(nullptr);
        queue.clear();
        if (setup)
            setup->stop(false);
        setup.reset();
        history.reset();
        dev.reset();
        dir.reset();
        QDir(MessengerCrypto::storageRoot()).removeRecursively();
    }

    // The server takes the message: a copy for each of the peer's devices,
    // the entry "sent" at the server's time, and the queue waits for the
    // peer's confirmation.
    void sent()
    {
        auto phone = peerDevice("phone");
        QVERIFY(phone);
        QVERIFY(setUp());
        const QString id = write("hello");
        queue.enqueue(id, peerId);
        auto delivery = startNext();
        QVERIFY(delivery);
        QSignalSpy sent(delivery.get(), &MessageDelivery::sent);
        QSignalSpy ended(delivery.get(), &Job::ended);
        QSignalSpy steps(delivery.get(), &MessageDelivery::stepChanged);
        delivery->start();
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 15000);
        QCOMPARE(delivery->status(), Job::Status::Succeeded);
        QCOMPARE(sent.count(), 1);
        const qint64 serverTime = sent[0][0].toLongLong();
        QVERIFY(serverTime > 1000);
        QCOMPARE(stateOf(id), QString("sent"));
        QCOMPARE(history->find(peerId, id)->at, serverTime);
        QCOMPARE(delivery->attempt(), 0);
        QCOMPARE(steps.count(), 3); // device lists, sessions, the post
        QCOMPARE(sendRequests(), 1);
        QCOMPARE(area->inboxSize(peerId, phone->crypto().deviceId()), 1);
        QVERIFY(!delivery->confirmed());
        QVERIFY(queue.awaits(peerId));
        QVERIFY(!queue.startNext());
    }

    // The peer's device confirmed the message before the server answered
    // the post: it stays "delivered" and nothing waits for a confirmation.
    void confirmed()
    {
        auto phone = peerDevice("phone");
        QVERIFY(phone);
        QVERIFY(setUp());
        const QString id = write("seen at once");
        queue.enqueue(id, peerId);
        auto delivery = startNext();
        QVERIFY(delivery);
        // What the service does with "messenger_delivered".
        connect(delivery.get(), &MessageDelivery::stepChanged, this,
                [&](OutgoingDelivery::Step step) {
                    if (step != OutgoingDelivery::Step::Posting)
                        return;
                    history->update(peerId, id, [](ChatEntry &e) { e.state = "delivered"; });
                    queue.confirm(id);
                });
        QSignalSpy ended(delivery.get(), &Job::ended);
        delivery->start();
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 15000);
        QCOMPARE(delivery->status(), Job::Status::Succeeded);
        QVERIFY(delivery->confirmed());
        QCOMPARE(stateOf(id), QString("delivered"));
        QVERIFY(history->find(peerId, id)->at > 1000);
        QVERIFY(!queue.awaits(peerId));
    }

    // The peer set up another device after this computer fetched its list:
    // the server refuses the copies, and the same message goes once more,
    // to both devices the peer has now.
    void resentToANewDeviceSet()
    {
        auto phone = peerDevice("phone");
        QVERIFY(phone);
        QVERIFY(setUp());
        QVERIFY(fetch(peerId));
        QVERIFY(fetch(me));
        auto tablet = peerDevice("tablet");
        QVERIFY(tablet);
        QVERIFY(setup->devicesFresh(peerId)); // this computer knows only the phone

        const QString id = write("to every device");
        queue.enqueue(id, peerId);
        auto delivery = startNext();
        QVERIFY(delivery);
        QSignalSpy ended(delivery.get(), &Job::ended);
        QSignalSpy refused(delivery.get(), &MessageDelivery::refused);
        delivery->start();
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 15000);
        QCOMPARE(delivery->status(), Job::Status::Succeeded);
        QCOMPARE(delivery->attempt(), 1);
        QCOMPARE(refused.count(), 0);
        QCOMPARE(sendRequests(), 2);
        QCOMPARE(setup->crypto()->devicesOf(peerId).size(), 2);
        QCOMPARE(area->inboxSize(peerId, phone->crypto().deviceId()), 1);
        QCOMPARE(area->inboxSize(peerId, tablet->crypto().deviceId()), 1);
        QCOMPARE(stateOf(id), QString("sent"));
    }

    // A message the server took waits for the peer's confirmation; when the
    // peer's device list changes meanwhile, it goes again, with its id, to
    // the devices the peer has now.
    void sentAgainToTheDevicesOfNow()
    {
        auto phone = peerDevice("phone");
        QVERIFY(phone);
        QVERIFY(setUp());
        const QString id = write("while you were away");
        queue.enqueue(id, peerId);
        auto first = startNext();
        QVERIFY(first);
        QSignalSpy firstEnded(first.get(), &Job::ended);
        first->start();
        QTRY_COMPARE_WITH_TIMEOUT(firstEnded.count(), 1, 15000);
        QCOMPARE(first->status(), Job::Status::Succeeded);
        QVERIFY(queue.awaits(peerId));

        auto tablet = peerDevice("tablet");
        QVERIFY(tablet);
        QSignalSpy listed(setup.get(), &ChatDeviceSetup::devicesListed);
        QVERIFY(fetch(peerId));
        QCOMPARE(listed.last(), (QVariantList{peerId, true, true, true}));
        // What the service does when the list changed.
        const QList<OutgoingDelivery> unconfirmed = queue.takeUnconfirmed(peerId);
        QCOMPARE(unconfirmed.size(), 1);
        history->update(peerId, id, [](ChatEntry &e) { e.state = "sending"; });
        queue.enqueue(unconfirmed.first().messageId, peerId);
        auto again = startNext();
        QVERIFY(again);
        QCOMPARE(again->messageId(), id);
        QSignalSpy againEnded(again.get(), &Job::ended);
        again->start();
        QTRY_COMPARE_WITH_TIMEOUT(againEnded.count(), 1, 15000);
        QCOMPARE(again->status(), Job::Status::Succeeded);
        QCOMPARE(again->attempt(), 0);
        QCOMPARE(sendRequests(), 2);
        const QList<DevRequest> sends = dev->server().requestsTo("POST", "/api/messenger/send");
        QCOMPARE(sends.last().json.value("message_id").toString(), id);
        QCOMPARE(sends.last().json.value("copies").toArray().size(), 2);
        QCOMPARE(area->inboxSize(peerId, tablet->crypto().deviceId()), 1);
        QCOMPARE(stateOf(id), QString("sent"));
        QVERIFY(queue.awaits(peerId));
    }

    // Ways a message fails: the entry says why, the service is told what it
    // must act on, and the queue moves on with nothing waiting for a
    // confirmation.
    void failed_data()
    {
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<int>("posts");
        QTest::newRow("peer without a device") << "no device"
                                               << "peer_not_ready" << true << 0;
        QTest::newRow("muted by the server") << "muted"
                                             << "muted" << true << 1;
        QTest::newRow("rate limited") << "rate"
                                      << "rate_limited" << false << 1;
        QTest::newRow("devices changed three times") << "devices"
                                                     << "devices_changed" << false << 3;
        QTest::newRow("refused without a code") << "server"
                                                << "server" << false << 1;
        // The sessions' state is not on disk: the message does not leave.
        QTest::newRow("device file not written") << "disk"
                                                 << "local_storage" << false << 0;
    }
    void failed()
    {
        QFETCH(QString, cause);
        QFETCH(QString, code);
        QFETCH(bool, refused);
        QFETCH(int, posts);
        std::unique_ptr<MessengerPeer> phone;
        if (cause != "no device") {
            phone = peerDevice("phone");
            QVERIFY(phone);
        }
        QVERIFY(setUp());
        if (cause == "muted")
            dev->server().setOverride("POST", "/api/messenger/send",
                                      DevOverride::answer(403, {{"code", "muted"}}, 1));
        else if (cause == "rate")
            dev->server().setOverride("POST", "/api/messenger/send",
                                      DevOverride::answer(429, {{"code", "rate_limited"}}, 1));
        else if (cause == "devices")
            dev->server().setOverride("POST", "/api/messenger/send",
                                      DevOverride::answer(409, {{"code", "devices_changed"}}, 3));
        else if (cause == "server")
            dev->server().setOverride("POST", "/api/messenger/send", DevOverride::answer(503));
        if (cause == "disk") {
            g_failDeviceFile = true;
            CommitHook::set(&failDeviceCommit);
        }

        const QString id = write("not today");
        queue.enqueue(id, peerId);
        auto delivery = startNext();
        QVERIFY(delivery);
        QSignalSpy ended(delivery.get(), &Job::ended);
        QSignalSpy failed(delivery.get(), &MessageDelivery::failed);
        QSignalSpy refusals(delivery.get(), &MessageDelivery::refused);
        delivery->start();
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 15000);
        QCOMPARE(delivery->status(), Job::Status::Failed);
        QCOMPARE(delivery->failureText(), code);
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed[0][0].toString(), code);
        QCOMPARE(refusals.count(), refused ? 1 : 0);
        if (refused)
            QCOMPARE(refusals[0][0].toString(), code);
        QCOMPARE(sendRequests(), posts);
        QCOMPARE(stateOf(id), "failed:" + code);
        QVERIFY(!queue.awaits(peerId));
        if (phone && posts == 0)
            QCOMPARE(area->inboxSize(peerId, phone->crypto().deviceId()), 0);

        if (cause == "disk") {
            // Room again: the same message goes on a retry.
            g_failDeviceFile = false;
            QDir(ChatDeviceSetup::storageDirOf(me) + "/device.bin").removeRecursively();
            history->update(peerId, id, [](ChatEntry &e) {
                e.state = "sending";
                e.error.clear();
            });
            queue.enqueue(id, peerId);
            auto again = startNext();
            QVERIFY(again);
            QSignalSpy againEnded(again.get(), &Job::ended);
            again->start();
            QTRY_COMPARE_WITH_TIMEOUT(againEnded.count(), 1, 15000);
            QCOMPARE(again->status(), Job::Status::Succeeded);
            QCOMPARE(stateOf(id), QString("sent"));
            QCOMPARE(area->inboxSize(peerId, phone->crypto().deviceId()), 1);
            QVERIFY(QFileInfo(ChatDeviceSetup::storageDirOf(me) + "/device.bin").isFile());
        }
    }

    // The chat device goes while the delivery waits for the device lists:
    // the delivery ends as "lost" and the queue moves on.
    void lostWithItsDevice()
    {
        auto phone = peerDevice("phone");
        QVERIFY(phone);
        QVERIFY(setUp());
        const QString id = write("lost");
        queue.enqueue(id, peerId);
        auto delivery = startNext();
        QVERIFY(delivery);
        QSignalSpy ended(delivery.get(), &Job::ended);
        delivery->start();
        QCOMPARE(delivery->step(), OutgoingDelivery::Step::Devices);
        setup->forget();
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 15000);
        QCOMPARE(delivery->status(), Job::Status::Failed);
        QCOMPARE(delivery->failureText(), QString("lost"));
        QCOMPARE(sendRequests(), 0);
        QVERIFY(!queue.awaits(peerId));
    }

    // A delivery cancelled as it is about to post (the service stopped)
    // posts nothing, takes no late answer and leaves its entry "sending".
    void cancelledKeepsTheEntry()
    {
        auto phone = peerDevice("phone");
        QVERIFY(phone);
        QVERIFY(setUp());
        const QString id = write("cancelled");
        queue.enqueue(id, peerId);
        auto delivery = startNext();
        QVERIFY(delivery);
        QSignalSpy ended(delivery.get(), &Job::ended);
        QSignalSpy sent(delivery.get(), &MessageDelivery::sent);
        MessageDelivery *d = delivery.get();
        connect(d, &MessageDelivery::stepChanged, this, [d](OutgoingDelivery::Step step) {
            if (step == OutgoingDelivery::Step::Posting)
                d->cancel();
        });
        delivery->start();
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 15000);
        QCOMPARE(delivery->status(), Job::Status::Cancelled);
        // The device file it was about to wait for is written meanwhile.
        bool written = false;
        setup->save([&](bool ok) { written = ok; });
        QTRY_VERIFY(written);
        QCOMPARE(ended.count(), 1);
        QCOMPARE(sent.count(), 0);
        QCOMPARE(sendRequests(), 0);
        QCOMPARE(stateOf(id), QString("sending"));
    }
};

QUARNS_TEST_MAIN(TestMessageDelivery)
#include "tst_messagedelivery.moc"

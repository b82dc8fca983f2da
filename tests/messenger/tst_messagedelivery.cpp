#include "FailingDeviceFile.h"
#include "MessengerPeer.h"
#include "MessengerUsers.h"
#include "TestEnvironment.h"

#include "devserver/MessengerArea.h"
#include "messenger/ChatDeviceSetup.h"
#include "messenger/ChatEntry.h"
#include "messenger/DeliveryQueue.h"
#include "messenger/MessageDelivery.h"
#include "messenger/MessengerCrypto.h"
#include "messenger/MessengerHistory.h"
#include "network/ApiClient.h"

#include <QJsonArray>
#include <QSignalSpy>

#include <memory>
#include <optional>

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
                        MessageDelivery::Reply reply) {
            post(path, body, [this, path, reply](bool ok, int status, const QJsonObject &r) {
                if (beforeAnswer)
                    beforeAnswer(path);
                reply(ok, status, r);
            });
        };
        w.keyWaitMs = 1;
        auto delivery = std::make_unique<MessageDelivery>(record, std::move(w));
        MessageDelivery *d = delivery.get();
        connect(d, &Job::ended, this, [this, d](Job::Status outcome) {
            queue.finish(d->record(), outcome == Job::Status::Succeeded, d->confirmed());
        });
        return delivery;
    }
    // Runs when an answer to the delivery came, before the delivery sees it.
    std::function<void(const QString &path)> beforeAnswer;
    // The key claims that asked for that device.
    int claimsFor(const QString &deviceId) const
    {
        int count = 0;
        for (const DevRequest &r : dev->server().requestsTo("POST", "/api/messenger/keys/claim"))
            count += r.json.value("device_ids").toArray().contains(deviceId) ? 1 : 0;
        return count;
    }
    // What a delivery told while it ran.
    struct Told {
        QList<qint64> sent;
        QStringList failed;
        QStringList refused;
        QList<OutgoingDelivery::Step> steps;
        int ended = 0;
    };
    Told told;

    // Queues the message, starts the next delivery (after `prepare`, which
    // may act on its steps) and waits until its run ended.
    std::unique_ptr<MessageDelivery>
    deliver(const QString &id, const std::function<void(MessageDelivery *)> &prepare = {})
    {
        queue.enqueue(id, peerId);
        auto delivery = startNext();
        if (!delivery)
            return nullptr;
        told = {};
        MessageDelivery *d = delivery.get();
        connect(d, &MessageDelivery::sent, this, [this](qint64 at) { told.sent.append(at); });
        connect(d, &MessageDelivery::failed, this,
                [this](const QString &code) { told.failed.append(code); });
        connect(d, &MessageDelivery::refused, this,
                [this](const QString &code) { told.refused.append(code); });
        connect(d, &MessageDelivery::stepChanged, this,
                [this](OutgoingDelivery::Step step) { told.steps.append(step); });
        connect(d, &Job::ended, this, [this] { ++told.ended; });
        if (prepare)
            prepare(d);
        d->start();
        if (!QTest::qWaitFor([&] { return told.ended > 0; }, 15000))
            return nullptr;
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
        beforeAnswer = {};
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
        auto delivery = deliver(id);
        QVERIFY(delivery);
        QCOMPARE(delivery->status(), Job::Status::Succeeded);
        QCOMPARE(told.ended, 1);
        QCOMPARE(told.sent.size(), 1);
        QVERIFY(told.sent.first() > 1000);
        QCOMPARE(stateOf(id), QString("sent"));
        QCOMPARE(history->find(peerId, id)->at, told.sent.first());
        QCOMPARE(delivery->attempt(), 0);
        QCOMPARE(told.steps, (QList<OutgoingDelivery::Step>{OutgoingDelivery::Step::Devices,
                                                            OutgoingDelivery::Step::Sessions,
                                                            OutgoingDelivery::Step::Posting}));
        QCOMPARE(sendRequests(), 1);
        QCOMPARE(area->inboxSize(peerId, phone->crypto().deviceId()), 1);
        QVERIFY(!delivery->confirmed());
        QVERIFY(queue.awaits(peerId));
        QVERIFY(!queue.startNext());
    }

    // The peer's device confirmed the message before the server answered
    // the post: it stays "delivered" and nothing waits for a confirmation,
    // also when the post is refused (the peer has a copy that went before,
    // from a post whose answer never came).
    void confirmed_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::newRow("the server takes it") << false;
        QTest::newRow("the server refuses it") << true;
    }
    void confirmed()
    {
        QFETCH(bool, refused);
        auto phone = peerDevice("phone");
        QVERIFY(phone);
        QVERIFY(setUp());
        if (refused)
            dev->server().setOverride("POST", "/api/messenger/send",
                                      DevOverride::answer(429, {{"code", "rate_limited"}}));
        const QString id = write("seen at once");
        auto delivery = deliver(id, [&](MessageDelivery *d) {
            // What the service does with "messenger_delivered".
            connect(d, &MessageDelivery::stepChanged, this, [&](OutgoingDelivery::Step step) {
                if (step != OutgoingDelivery::Step::Posting)
                    return;
                history->update(peerId, id, [](ChatEntry &e) { e.state = "delivered"; });
                queue.confirm(id);
            });
        });
        QVERIFY(delivery);
        QCOMPARE(stateOf(id), QString("delivered"));
        QVERIFY(!queue.awaits(peerId));
        if (refused) {
            QCOMPARE(delivery->status(), Job::Status::Failed);
            QCOMPARE(delivery->failureText(), QString("rate_limited"));
            return;
        }
        QCOMPARE(delivery->status(), Job::Status::Succeeded);
        QVERIFY(delivery->confirmed());
        QVERIFY(history->find(peerId, id)->at > 1000);
    }

    // A post that went out and got no answer settles nothing: the entry
    // stays "sending", and with the record it is marked for the queue to
    // send it again.
    void unansweredSettlesNothing()
    {
        auto phone = peerDevice("phone");
        QVERIFY(phone);
        QVERIFY(setUp());
        ApiClient::instance().setTransferTimeout(300);
        DevOverride stall;
        stall.hold = true;
        stall.times = 1;
        dev->server().setOverride("POST", "/api/messenger/send", stall);
        QStringList unanswered;
        const QString id = write("into the silence");
        auto delivery = deliver(id, [&](MessageDelivery *d) {
            connect(d, &MessageDelivery::unanswered, this, [&] { unanswered << "told"; });
        });
        QVERIFY(delivery);
        QCOMPARE(delivery->status(), Job::Status::Failed);
        QCOMPARE(delivery->failureText(), QString(MessageDelivery::kUnanswered));
        QCOMPARE(unanswered, QStringList{"told"});
        QVERIFY(told.failed.isEmpty());
        QVERIFY(delivery->record()->unanswered);
        // Still on its way; marked so, should the launcher close now.
        QCOMPARE(stateOf(id), QString("sending:unanswered"));
        QVERIFY(!queue.awaits(peerId));
    }

    // The mark that the message may have left is on disk before its post
    // reaches the server: a launcher closed from then on (quit, killed)
    // reads it back as perhaps sent, never as a message that never left.
    void markedOnDiskBeforeThePostLeaves()
    {
        auto phone = peerDevice("phone");
        QVERIFY(phone);
        QVERIFY(setUp());
        DevOverride held;
        held.hold = true;
        held.times = 1;
        dev->server().setOverride("POST", "/api/messenger/send", held);
        const QString id = write("on its way");
        queue.enqueue(id, peerId);
        auto delivery = startNext();
        QVERIFY(delivery);
        delivery->start();
        QTRY_COMPARE(dev->server().heldCount(), 1);
        // What a launcher started now would read.
        const MessengerArea::Device *device = area->device(me, setup->crypto()->deviceId());
        QVERIFY(device);
        MessengerHistory reader;
        reader.open(history->folder(), device->storeKey);
        const ChatEntry *read = reader.find(peerId, id);
        QVERIFY(read);
        QCOMPARE(read->state + ":" + read->error, QString("failed:unconfirmed"));
        reader.close();
        QCOMPARE(stateOf(id), QString("sending:unanswered"));

        QCOMPARE(dev->server().releaseHeld(), 1);
        QTRY_COMPARE(delivery->status(), Job::Status::Succeeded);
        QCOMPARE(stateOf(id), QString("sent"));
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
        auto delivery = deliver(id);
        QVERIFY(delivery);
        QCOMPARE(delivery->status(), Job::Status::Succeeded);
        QCOMPARE(delivery->attempt(), 1);
        QVERIFY(told.refused.isEmpty());
        QCOMPARE(sendRequests(), 2);
        QCOMPARE(setup->crypto()->devicesOf(peerId).size(), 2);
        QCOMPARE(area->inboxSize(peerId, phone->crypto().deviceId()), 1);
        QCOMPARE(area->inboxSize(peerId, tablet->crypto().deviceId()), 1);
        QCOMPARE(stateOf(id), QString("sent"));
    }

    // The peer's new device is listed before it published its keys, as a
    // launcher is listed while it stores them: the delivery asks for them
    // again after a wait, a few times, instead of posting a message the
    // server must refuse. Keys that come meanwhile take the message on the
    // first post; without keys ever, the message fails for that device
    // without a post the server would refuse.
    void newDeviceWithoutKeysYet_data()
    {
        QTest::addColumn<bool>("publishes");
        QTest::newRow("keys a moment later") << true;
        QTest::newRow("no keys ever") << false;
    }
    void newDeviceWithoutKeysYet()
    {
        QFETCH(bool, publishes);
        auto phone = peerDevice("phone");
        QVERIFY(phone);
        QVERIFY(setUp());
        MessengerPeer tablet(dev->server(), peerId, dir->filePath("tablet"));
        QVERIFY(tablet.registerDevice(false));
        const QString tabletId = tablet.crypto().deviceId();
        // The tablet publishes its keys once the first claim found none.
        std::optional<bool> published;
        beforeAnswer = [&](const QString &path) {
            if (publishes && !published && path == "/api/messenger/keys/claim")
                published = tablet.publishKeys();
        };

        const QString id = write("to the new device too");
        auto delivery = deliver(id);
        QVERIFY(delivery);
        QCOMPARE(area->inboxSize(peerId, phone->crypto().deviceId()), publishes ? 1 : 0);
        if (publishes) {
            QCOMPARE(published, std::optional<bool>(true));
            QCOMPARE(delivery->status(), Job::Status::Succeeded);
            QCOMPARE(delivery->attempt(), 0);
            QCOMPARE(sendRequests(), 1);
            QCOMPARE(claimsFor(tabletId), 2);
            QCOMPARE(area->inboxSize(peerId, tabletId), 1);
            QCOMPARE(stateOf(id), QString("sent"));
        } else {
            QCOMPARE(delivery->status(), Job::Status::Failed);
            QCOMPARE(delivery->failureText(), QString("peer_device_not_ready"));
            QCOMPARE(sendRequests(), 0);
            QCOMPARE(claimsFor(tabletId), 1 + MessageDelivery::kMaxKeyWaits);
            QCOMPARE(stateOf(id), QString("failed:peer_device_not_ready"));
        }
    }

    // A device that never published its keys is waited for once per device
    // list: the next messages end at once with the same reason, after one
    // claim each, until its keys come or the list changes. The same for a
    // device of this user, with a reason of its own.
    void keylessDeviceWaitedForOncePerList_data()
    {
        QTest::addColumn<bool>("ownDevice");
        QTest::addColumn<QString>("code");
        QTest::newRow("the peer's computer") << false << "peer_device_not_ready";
        QTest::newRow("a computer of this user") << true << "own_device_not_ready";
    }
    void keylessDeviceWaitedForOncePerList()
    {
        QFETCH(bool, ownDevice);
        QFETCH(QString, code);
        const int owner = ownDevice ? me : peerId;
        auto phone = peerDevice("phone");
        QVERIFY(phone);
        QVERIFY(setUp());
        MessengerPeer keyless(dev->server(), owner, dir->filePath("keyless"));
        QVERIFY(keyless.registerDevice(false));
        const QString keylessId = keyless.crypto().deviceId();

        const QString first = write("waits for its keys");
        auto delivery = deliver(first);
        QVERIFY(delivery);
        QCOMPARE(delivery->failureText(), code);
        QCOMPARE(stateOf(first), "failed:" + code);
        QCOMPARE(claimsFor(keylessId), 1 + MessageDelivery::kMaxKeyWaits);
        QCOMPARE(sendRequests(), 0);

        // The next ones: one claim each, no waits, no post.
        for (int i = 0; i < 2; ++i) {
            const QString next = write(QString("ends at once %1").arg(i));
            delivery = deliver(next);
            QVERIFY(delivery);
            QCOMPARE(delivery->failureText(), code);
            QCOMPARE(stateOf(next), "failed:" + code);
            QCOMPARE(claimsFor(keylessId), 2 + MessageDelivery::kMaxKeyWaits + i);
        }
        QCOMPARE(sendRequests(), 0);
        QCOMPARE(area->inboxSize(peerId, phone->crypto().deviceId()), 0);

        // Its keys come: the next message goes to it at once.
        QVERIFY(keyless.publishKeys());
        const QString sent = write("its keys came");
        delivery = deliver(sent);
        QVERIFY(delivery);
        QCOMPARE(delivery->status(), Job::Status::Succeeded);
        QCOMPARE(stateOf(sent), QString("sent"));
        QCOMPARE(area->inboxSize(owner, keylessId), 1);
        QCOMPARE(area->inboxSize(peerId, phone->crypto().deviceId()), 1);

        // Another device without keys changes the list: it is waited for
        // once more.
        MessengerPeer another(dev->server(), owner, dir->filePath("another"));
        QVERIFY(another.registerDevice(false));
        QVERIFY(fetch(owner));
        const QString waits = write("waits again");
        delivery = deliver(waits);
        QVERIFY(delivery);
        QCOMPARE(delivery->failureText(), code);
        QCOMPARE(claimsFor(another.crypto().deviceId()), 1 + MessageDelivery::kMaxKeyWaits);
        QCOMPARE(sendRequests(), 1);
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
        auto first = deliver(id);
        QVERIFY(first);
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
        QCOMPARE(unconfirmed.first().messageId, id);
        history->update(peerId, id, [](ChatEntry &e) { e.state = "sending"; });
        auto again = deliver(id);
        QVERIFY(again);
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
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("times");
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<int>("posts");
        QTest::newRow("peer without a device")
            << "no device" << QJsonObject{} << 0 << 0 << "peer_not_ready" << true << 0;
        QTest::newRow("muted by the server")
            << "answer" << QJsonObject{{"code", "muted"}} << 403 << 1 << "muted" << true << 1;
        QTest::newRow("rate limited") << "answer" << QJsonObject{{"code", "rate_limited"}} << 429
                                      << 1 << "rate_limited" << false << 1;
        QTest::newRow("devices changed three times")
            << "answer" << QJsonObject{{"code", "devices_changed"}} << 409 << 3 << "devices_changed"
            << false << 3;
        QTest::newRow("refused without a code")
            << "answer" << QJsonObject{} << 503 << 1 << "server" << false << 1;
        // The sessions' state is not on disk: the message does not leave.
        QTest::newRow("device file not written")
            << "disk" << QJsonObject{} << 0 << 0 << "local_storage" << false << 0;
    }
    void failed()
    {
        QFETCH(QString, cause);
        QFETCH(QJsonObject, answer);
        QFETCH(int, status);
        QFETCH(int, times);
        QFETCH(QString, code);
        QFETCH(bool, refused);
        QFETCH(int, posts);
        std::unique_ptr<MessengerPeer> phone;
        if (cause != "no device") {
            phone = peerDevice("phone");
            QVERIFY(phone);
        }
        QVERIFY(setUp());
        if (cause == "answer")
            dev->server().setOverride("POST", "/api/messenger/send",
                                      DevOverride::answer(status, answer, times));
        std::optional<FailingDeviceFile> failing;
        if (cause == "disk")
            failing.emplace();

        const QString id = write("not today");
        auto delivery = deliver(id);
        QVERIFY(delivery);
        QCOMPARE(delivery->status(), Job::Status::Failed);
        QCOMPARE(delivery->failureText(), code);
        QCOMPARE(told.failed, QStringList{code});
        QCOMPARE(told.refused, refused ? QStringList{code} : QStringList{});
        QCOMPARE(sendRequests(), posts);
        QCOMPARE(stateOf(id), "failed:" + code);
        QVERIFY(!queue.awaits(peerId));
        if (phone && posts == 0)
            QCOMPARE(area->inboxSize(peerId, phone->crypto().deviceId()), 0);

        if (cause == "disk") {
            // Room again: the same message goes on a retry.
            failing.reset();
            QDir(ChatDeviceSetup::storageDirOf(me) + "/device.bin").removeRecursively();
            history->update(peerId, id, [](ChatEntry &e) {
                e.state = "sending";
                e.error.clear();
            });
            auto again = deliver(id);
            QVERIFY(again);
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
        auto delivery = deliver(id, [&](MessageDelivery *d) {
            connect(d, &MessageDelivery::stepChanged, this, [&](OutgoingDelivery::Step step) {
                if (step == OutgoingDelivery::Step::Devices)
                    setup->forget();
            });
        });
        QVERIFY(delivery);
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
        auto delivery = deliver(id, [](MessageDelivery *d) {
            connect(d, &MessageDelivery::stepChanged, d, [d](OutgoingDelivery::Step step) {
                if (step == OutgoingDelivery::Step::Posting)
                    d->cancel();
            });
        });
        QVERIFY(delivery);
        QCOMPARE(delivery->status(), Job::Status::Cancelled);
        // The device file it was about to wait for is written meanwhile.
        bool written = false;
        setup->save([&](bool ok) { written = ok; });
        QTRY_VERIFY(written);
        QCOMPARE(told.ended, 1);
        QVERIFY(told.sent.isEmpty());
        QCOMPARE(sendRequests(), 0);
        QCOMPARE(stateOf(id), QString("sending"));
    }
};

QUARNS_TEST_MAIN(TestMessageDelivery)
#include "tst_messagedelivery.moc"

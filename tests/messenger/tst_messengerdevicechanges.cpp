#include "AsUnprivileged.h"
#include "MessengerPeer.h"
#include "MessengerServiceUsers.h"
#include "TestEnvironment.h"

#include "devserver/MessengerArea.h"
#include "messenger/ChatEntry.h"
#include "messenger/ChatMessageModel.h"
#include "messenger/ChatRules.h"
#include "messenger/ChatSignOut.h"
#include "messenger/MessengerHistory.h"
#include "messenger/MessengerService.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QStandardPaths>

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <memory>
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
// chat device was removed, what such a computer says at its next start,
// what the channel's announcements of changes cost, and the device and the
// files a sign-out removes (or leaves, and says so).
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

    int requestCount(const QByteArray &method, const QString &path) const
    {
        return int(dev->server().requestsTo(method, path).size());
    }
    // Requests for the path whose query names the user (none: the own list).
    int listRequests(int userId) const
    {
        int n = 0;
        for (const DevRequest &r : dev->server().requestsTo("GET", "/api/messenger/devices")) {
            const QString asked = r.query.queryItemValue("user_id");
            if (userId == me ? asked.isEmpty() : asked == QString::number(userId))
                ++n;
        }
        return n;
    }
    bool signOut(MessengerService &service)
    {
        bool done = false;
        service.prepareSignOut([&done] { done = true; });
        if (!QTest::qWaitFor([&] { return done; }, 15000))
            return false;
        service.onSignedOut();
        return true;
    }
    static QString notes()
    {
        QFile file(ChatSignOut::notesPath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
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
        // No network at all: nothing leaves.
        dev->setReachable(false);
        QVERIFY(svc->send("while the network was gone", "[link]"));
        const QString id = lastEntry(*svc, peerId)->id;
        QTRY_COMPARE(svc->history()->find(peerId, id)->state, QString("failed"));
        dev->setReachable(true);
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

    // What the channel announces is fetched paced, however fast the server
    // answers: 200 announcements at once cost two requests (one at once,
    // one after them); a stream of them one per spacing and one after the
    // last, which reads the last change.
    void announcementsArePaced_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("peer");
        QTest::newRow("policy") << "messenger_policy"
                                << "/api/messenger/policy" << false;
        QTest::newRow("inbox") << "messenger_inbox"
                               << "/api/messenger/inbox" << false;
        QTest::newRow("own devices") << "messenger_devices"
                                     << "/api/messenger/devices" << false;
        QTest::newRow("peer's devices") << "messenger_devices"
                                        << "/api/messenger/devices" << true;
    }
    void announcementsArePaced()
    {
        QFETCH(QString, type);
        QFETCH(QString, path);
        QFETCH(bool, peer);
        constexpr int kSpacing = 300;
        svc->setEventSpacing(kSpacing);
        auto phone = makePeer();
        QVERIFY(phone);
        QVERIFY(startReady());
        if (peer) {
            svc->openChat(peerId);
            QTRY_COMPARE(svc->peerReady(), 1);
        }
        const int user = peer ? peerId : me;
        const QJsonObject message{{"type", type}, {"user_id", user}};
        const auto requests = [&] {
            return type == "messenger_devices" ? listRequests(user) : requestCount("GET", path);
        };
        // The start's own requests (none of them paced) are not the test's.
        QTRY_VERIFY(svc->loaded() && !svc->receiving());
        dev->server().clearRequests();

        for (int i = 0; i < 200; ++i)
            svc->handleWsMessage(message);
        // The first went at once; the others wait for one after them.
        QVERIFY(svc->eventFetchWaiting());
        QTRY_VERIFY(!svc->eventFetchWaiting() && !svc->receiving());
        QTRY_COMPARE(requests(), 2);

        // A stream, 20 a second: the last change shows.
        dev->server().clearRequests();
        QElapsedTimer clock;
        clock.start();
        int sent = 0;
        while (clock.elapsed() < 1500) {
            svc->handleWsMessage(message);
            ++sent;
            QTest::qWait(50);
        }
        area->setPolicy(me, {{"limits", QJsonObject{{"messages_per_minute", 51}}}});
        svc->handleWsMessage(message);
        const qint64 last = clock.elapsed();
        QTRY_VERIFY(!svc->eventFetchWaiting() && !svc->receiving());
        const int fetched = requests();
        QVERIFY2(fetched >= 2 && fetched <= 2 + last / kSpacing,
                 qPrintable(QString("%1 requests for %2 announcements in %3 ms")
                                .arg(fetched)
                                .arg(sent + 1)
                                .arg(last)));
        if (type == "messenger_policy")
            QTRY_COMPARE(svc->messagesPerMinute(), 51);
        QVERIFY(svc->transportReady());
    }

    // A conversation of quick replies: the announcement of each message is
    // fetched at once, also half a second after the last one and while the
    // fetch of the last is under way; no wait of the pace comes between
    // (its timers and clock are the test's, and no time passes unless the
    // test says). 200 announcements that bring nothing, 50 ms apart, still
    // cost a handful of inbox requests, the last after the last of them.
    void quickRepliesShowAtOnce()
    {
        // Outlives the test: the service keeps the clock and the timers.
        struct PaceTime {
            qint64 now = 1000000;
            std::map<EventPace *, qint64> dueAt;
        };
        const auto time = std::make_shared<PaceTime>();
        qint64 &now = time->now;
        std::map<EventPace *, qint64> &dueAt = time->dueAt;
        svc->setClocks({}, [time] { return time->now; });
        svc->setPaceTimers([time](EventPace &pace) {
            EventPace *p = &pace;
            return EventPace::Timer{[time, p](int ms) { time->dueAt[p] = time->now + ms; },
                                    [time, p] { time->dueAt.erase(p); }};
        });
        // The launcher's own spacing, not the tests' short one.
        svc->setEventSpacing(EventPace::kSpacingMs);
        const auto quiet = [&] {
            return QTest::qWaitFor([&] { return !svc->receiving(); }, 10000);
        };
        // Time passes up to `to`; a wait that ends on the way fetches (and
        // its answer comes) at its own time.
        const auto runTo = [&](qint64 to) {
            for (;;) {
                const auto next =
                    std::min_element(dueAt.begin(), dueAt.end(), [](const auto &a, const auto &b) {
                        return a.second < b.second;
                    });
                if (next == dueAt.end() || next->second > to)
                    break;
                now = next->second;
                EventPace *pace = next->first;
                dueAt.erase(next);
                pace->due();
                if (!quiet())
                    return false;
            }
            now = to;
            return true;
        };
        auto phone = makePeer();
        QVERIFY(phone);
        QVERIFY(startReady());
        QVERIFY(quiet());
        const auto shows = [&](const QString &id) {
            return QTest::qWaitFor([&] { return svc->history()->contains(peerId, id); }, 10000);
        };

        const QString first = phone->sendText(me, "are you on the server?");
        QVERIFY(!first.isEmpty());
        svc->handleWsMessage({{"type", "messenger_inbox"}});
        QVERIFY(shows(first));
        QVERIFY(quiet());
        QVERIFY(runTo(now + 500));
        const QString second = phone->sendText(me, "the one in Frankfurt");
        QVERIFY(!second.isEmpty());
        svc->handleWsMessage({{"type", "messenger_inbox"}});
        QVERIFY(!svc->eventFetchWaiting());
        // The third comes while the fetch of the second may be under way.
        const QString third = phone->sendText(me, "join me");
        QVERIFY(!third.isEmpty());
        svc->handleWsMessage({{"type", "messenger_inbox"}});
        QVERIFY(shows(second));
        QVERIFY(shows(third));
        QVERIFY(quiet());
        QVERIFY(!svc->eventFetchWaiting());

        dev->server().clearRequests();
        for (int i = 0; i < 200; ++i) {
            QVERIFY(runTo(now + 50));
            svc->handleWsMessage({{"type", "messenger_inbox"}});
            QVERIFY(quiet());
        }
        QVERIFY(svc->eventFetchWaiting());
        QVERIFY(runTo(now + 60000));
        QVERIFY(!svc->eventFetchWaiting());
        const int fetched = requestCount("GET", "/api/messenger/inbox");
        QVERIFY2(fetched >= 2 && fetched <= 6, qPrintable(QString::number(fetched)));
    }

    // An answer to the own list that holds no list (an error page, a
    // proxy's) does not say this computer was removed: the chat goes on,
    // and the list is asked for again until one is read.
    void ownListWithoutAListIsAskedAgain()
    {
        svc->setEventSpacing(100);
        QVERIFY(startReady());
        dev->server().clearRequests();
        dev->server().setOverride("GET", "/api/messenger/devices",
                                  DevOverride::answer(200, {{"message", "OK"}}, 2));
        QSignalSpy devices(svc.get(), &MessengerService::ownDevicesChanged);
        svc->handleWsMessage({{"type", "messenger_devices"}, {"user_id", me}});
        QTRY_VERIFY(!devices.isEmpty());
        QCOMPARE(listRequests(me), 3);
        QVERIFY(svc->transportReady());
        QVERIFY(svc->sendLock().isEmpty());
        QVERIFY(svc->setupError().isEmpty());
        QCOMPARE(svc->ownDevices().size(), 1);
        QVERIFY(QFile::exists(ChatSignOut::folderOf(me) + "/device.bin"));
    }

    // A sign-out removes this computer's chat device on the server before
    // its keys go, then the keys and the history.
    void signOutRemovesThisComputersDevice()
    {
        QVERIFY(startReady());
        const QString device = svc->deviceId();
        QVERIFY(area->device(me, device));
        QVERIFY(signOut(*svc));
        QCOMPARE(area->device(me, device), nullptr);
        QVERIFY(!QDir(ChatSignOut::folderOf(me)).exists());
        QVERIFY(svc->signOutError().isEmpty());
        QVERIFY(!QFile::exists(ChatSignOut::notesPath()));

        // Also when the chat was not set up in this run: the keys on disk
        // name the device.
        QVERIFY(startReady());
        const QString second = svc->deviceId();
        svc->stop();
        area->setPolicy(me, {{"enabled", false}});
        svc->start();
        QTRY_VERIFY(svc->loaded());
        QVERIFY(!svc->transportReady());
        QVERIFY(signOut(*svc));
        QCOMPARE(area->device(me, second), nullptr);
        QVERIFY(svc->signOutError().isEmpty());
    }

    // The server does not remove the device (it refuses, or does not
    // answer within the wait): the keys and the history still go, the
    // sign-out says the computer still counts, and the next session of
    // the account on this computer removes it, also when the device held
    // this one out for too many devices.
    void signOutLeavesTheDeviceAndSaysSo_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("reason");
        QTest::newRow("refused") << "refused"
                                 << "the server answered 503";
        QTest::newRow("no answer") << "silent"
                                   << "no answer from the server";
        QTest::newRow("no room for the next one") << "full"
                                                  << "the server answered 503";
    }
    void signOutLeavesTheDeviceAndSaysSo()
    {
        QFETCH(QString, how);
        QFETCH(QString, reason);
        svc->setSignOutWait(300);
        QVERIFY(startReady());
        const QString device = svc->deviceId();
        if (how == "silent") {
            DevOverride silent;
            silent.neverAnswer = true;
            silent.times = 1;
            dev->server().setOverride("DELETE", "/api/messenger/devices/*", silent);
        } else {
            dev->server().setOverride("DELETE", "/api/messenger/devices/*",
                                      DevOverride::answer(503, {}, 1));
        }
        QSignalSpy told(svc.get(), &MessengerService::signOutErrorChanged);
        QVERIFY(signOut(*svc));
        QVERIFY(area->device(me, device));
        QVERIFY(!QDir(ChatSignOut::folderOf(me)).exists());
        QVERIFY(!told.isEmpty());
        const QString text = svc->signOutError();
        QVERIFY2(text.contains("could not be removed from your chat devices") &&
                     text.contains(reason) && text.contains("the next time you sign in"),
                 qPrintable(text));
        QVERIFY(notes().contains(device));

        // Room for one more device only with the old one gone.
        std::vector<std::unique_ptr<MessengerPeer>> others;
        if (how == "full") {
            svc->setSetupRetryDelays(60000, 60000, 50);
            for (int i = 1; i < MessengerArea::kMaxDevices; ++i) {
                others.push_back(std::make_unique<MessengerPeer>(
                    dev->server(), me, dir->filePath(QString("pc%1").arg(i))));
                QVERIFY(others.back()->registerDevice());
            }
        }
        QVERIFY(startReady());
        QVERIFY(svc->signOutError().isEmpty());
        QTRY_COMPARE(area->device(me, device), nullptr);
        QVERIFY(svc->deviceId() != device);
        QTRY_VERIFY(!QFile::exists(ChatSignOut::notesPath()));
        if (how == "full")
            QCOMPARE(area->devicesOf(me).size(), MessengerArea::kMaxDevices);
    }

    // Keys and history a sign-out left (noted, not deleted then) are never
    // taken up again: the next start of that user's chat deletes them
    // first and begins with a new device.
    void keysASignOutLeftAreNotUsed()
    {
        QVERIFY(startReady());
        const QString old = svc->deviceId();
        svc->stop();
        QVERIFY(QFile::exists(ChatSignOut::folderOf(me) + "/device.bin"));
        QVERIFY(QDir().mkpath(QFileInfo(ChatSignOut::notesPath()).absolutePath()));
        QFile note(ChatSignOut::notesPath());
        QVERIFY(note.open(QIODevice::WriteOnly));
        note.write(
            QJsonDocument(QJsonObject{{"users", QJsonArray{QJsonObject{{"user_id", me},
                                                                       {"device_ids", QJsonArray{}},
                                                                       {"folder", true}}}}})
                .toJson());
        note.close();
        QVERIFY(startReady());
        QVERIFY(svc->deviceId() != old);
        QVERIFY(!QFile::exists(ChatSignOut::notesPath()));
    }

    // The configuration folder cannot be written (here: the user's
    // messenger folder): the sign-out says what stayed and where, the
    // keys are not used while they stay, and the next start that can
    // write deletes them. With the data folder read-only too, nothing can
    // be noted, and the sign-out says that as well. (Root ignores
    // permissions, so this runs as another user.)
    void signOutLeavesTheFilesAndSaysSo()
    {
        const int result = runAsNobody([] {
            const int user = 7;
            const QString folder = ChatSignOut::folderOf(user);
            const QString chats = folder + "/chats";
            const auto fill = [&] {
                QDir().mkpath(chats);
                for (const QString &name : {folder + "/device.bin", chats + "/3.bin"}) {
                    QFile file(name);
                    if (!file.open(QIODevice::WriteOnly) || file.write("x") != 1)
                        return false;
                }
                return true;
            };
            const auto setMode = [](const QString &path, mode_t mode) {
                return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
            };
            const auto lock = [&](mode_t mode) {
                return setMode(folder, mode) && setMode(chats, mode) &&
                       setMode(MessengerCrypto::storageRoot(), mode);
            };
            if (!fill() || !lock(0500))
                return 1;
            const auto noDelete = [](const QString &, ChatSignOut::Answer answer) {
                answer(true, 200);
            };
            ChatSignOut signOut(noDelete);
            signOut.removeFolder(user);
            const QString told = signOut.leftText();
            if (!QFile::exists(folder + "/device.bin") || !QFile::exists(chats + "/3.bin"))
                return 2;
            if (!told.contains(folder) || !told.contains("deletes them at the next start"))
                return 3;
            // The next sign-in while it stays: not used.
            if (signOut.folderClear(user))
                return 4;
            // A start that still cannot write leaves it.
            ChatSignOut::finishLeftFolders();
            if (!QFile::exists(folder + "/device.bin") || signOut.folderClear(user))
                return 5;
            // One that can, deletes it and the note.
            if (!lock(0700))
                return 6;
            ChatSignOut::finishLeftFolders();
            if (QDir(folder).exists() || QFile::exists(ChatSignOut::notesPath()))
                return 7;
            if (!signOut.folderClear(user))
                return 8;
            signOut.forgetText();
            if (!signOut.leftText().isEmpty())
                return 9;

            // Nothing writable: not even the note.
            const QString data =
                QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
            if (!fill() || !QDir().mkpath(data) || !lock(0500) || !setMode(data, 0500))
                return 10;
            ChatSignOut later(noDelete);
            later.removeFolder(user);
            if (!later.leftText().contains("nor could this be noted") ||
                !later.leftText().contains(folder))
                return 11;
            if (QFile::exists(ChatSignOut::notesPath()))
                return 12;
            return 0;
        });
        QVERIFY2(result != -1, "no unprivileged user to run the check as");
        QCOMPARE(result, 0);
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

#include "CommunityFixture.h"
#include "TestEnvironment.h"

#include "network/SessionManager.h"
#include "network/WebSocketClient.h"
#include "services/Friend.h"
#include "services/FriendListModel.h"
#include "services/FriendsService.h"
#include "services/InboxService.h"
#include "services/ProfileService.h"

namespace {

// A second signed-in player (or another computer of the launcher's own
// account): its own channel and its own web API calls with a token of its
// own, beside the launcher under test (which owns the process-wide session).
class Peer {
public:
    Peer(CommunityFixture &f, int userId)
        : m_f(f)
        , m_userId(userId)
        , m_token(f.dev->accounts().issueTokens(userId).access)
    {
    }

    WebSocketClient channel;

    bool connect()
    {
        QSignalSpy authenticated(&channel, &WebSocketClient::authenticated);
        channel.connectToServer(m_f.dev->wsUrl(), m_token);
        return authenticated.wait();
    }

    QJsonObject call(const QByteArray &method, const QString &path, const QJsonObject &body = {})
    {
        return m_f.callAs(m_token, method, path, body);
    }

private:
    CommunityFixture &m_f;
    int m_userId;
    QString m_token;
};

// The launcher's side, wired the way the start-up assembly wires it.
struct Launcher {
    WebSocketClient channel;
    FriendsService friends;
    InboxService inbox;

    Launcher()
    {
        QObject::connect(&channel, &WebSocketClient::friendStatusChanged, &friends,
                         &FriendsService::reloadForEvent);
        QObject::connect(&channel, &WebSocketClient::friendRequestReceived, &friends,
                         &FriendsService::reloadForEvent);
        QObject::connect(&channel, &WebSocketClient::friendAccepted, &friends,
                         &FriendsService::reloadForEvent);
        QObject::connect(&channel, &WebSocketClient::messageReceived, &friends,
                         &FriendsService::handleWsMessage);
        QObject::connect(&channel, &WebSocketClient::messageReceived, &inbox,
                         &InboxService::handleWsMessage);
    }

    bool connect(CommunityFixture &f)
    {
        QSignalSpy authenticated(&channel, &WebSocketClient::authenticated);
        channel.connectToServer(f.dev->wsUrl(), SessionManager::instance().accessToken());
        return authenticated.wait();
    }

    const Friend *friendRow(int userId) const
    {
        for (int row = 0; row < friends.friendsModel()->count(); ++row) {
            if (friends.friendsModel()->get(row)->userId() == userId)
                return friends.friendsModel()->get(row);
        }
        return nullptr;
    }
    const Friend *blockedRow(int userId) const
    {
        for (int row = 0; row < friends.blockedModel()->count(); ++row) {
            if (friends.blockedModel()->get(row)->userId() == userId)
                return friends.blockedModel()->get(row);
        }
        return nullptr;
    }
    QString presenceOf(int userId) const
    {
        const Friend *f = friendRow(userId);
        return f ? f->status() : QStringLiteral("absent");
    }
};

} // namespace

// Two signed-in players: what one does reaches the other's launcher through
// the channel and the friends, inbox and profile services.
class TestCommunityChannel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void presenceFlowsBothWays()
    {
        CommunityFixture f;
        const int pal = f.addUser("Pal");
        f.area.addFriendship(pal, f.me.id, true);
        f.area.setGameLookup([](int id) { return id == 2 ? QString("Quarns Arena") : QString(); });

        Launcher launcher;
        QVERIFY(launcher.connect(f));
        launcher.friends.fetchFriends();
        QTRY_COMPARE(launcher.presenceOf(pal), "offline");

        // Pal signs in: the launcher reloads and sees Pal online.
        Peer peer(f, pal);
        QVERIFY(peer.connect());
        QTRY_COMPARE(launcher.presenceOf(pal), "online");

        QSignalSpy peerSees(&peer.channel, &WebSocketClient::friendStatusChanged);
        peer.channel.sendStatusUpdate("in_game", 2);
        QTRY_COMPARE(launcher.presenceOf(pal), "in_game");
        QCOMPARE(launcher.friendRow(pal)->currentGameName(), "Quarns Arena");
        QCOMPARE(launcher.friends.playersOfGame(2).size(), 1);

        // And the other way round: the launcher's game reaches Pal.
        launcher.channel.sendStatusUpdate("in_game", 2);
        QVERIFY(peerSees.wait());
        QCOMPARE(peerSees.last(), (QVariantList{f.me.id, "in_game", 2, "Quarns Arena"}));

        // A launcher that connects now is told who is online.
        Launcher second;
        QSignalSpy authenticated(&second.channel, &WebSocketClient::authenticated);
        second.channel.connectToServer(f.dev->wsUrl(), SessionManager::instance().accessToken());
        QVERIFY(authenticated.wait());
        const QJsonArray online = authenticated[0].at(1).toJsonArray();
        QCOMPARE(online.size(), 1);
        QCOMPARE(online[0].toObject().value("user_id").toInt(), pal);
        QCOMPARE(online[0].toObject().value("status").toString(), "in_game");

        peer.channel.disconnect();
        QTRY_COMPARE(launcher.presenceOf(pal), "offline");
    }

    // A burst of presence events costs a reload of the friends list at once
    // and one more after the burst (the pace's spacing is longer than the
    // burst takes to arrive). With the first reload held at the server,
    // the one after the burst waits for it: then too there are exactly two,
    // and the last shows the last presence.
    void presenceBurstCostsOneReload_data()
    {
        QTest::addColumn<bool>("fromFriend");
        QTest::addColumn<bool>("holdFirstReload");
        QTest::newRow("server pushes 200 events") << false << false;
        QTest::newRow("friend's launcher flaps 200 times") << true << false;
        QTest::newRow("half of them while the reload loads") << false << true;
    }
    void presenceBurstCostsOneReload()
    {
        QFETCH(bool, fromFriend);
        QFETCH(bool, holdFirstReload);
        CommunityFixture f;
        const int pal = f.addUser("Pal");
        f.area.addFriendship(pal, f.me.id, true);
        f.area.setGameLookup([](int id) { return id == 2 ? QString("Quarns Arena") : QString(); });
        // Pal is online before the launcher connects: its list (not an
        // event) shows it, and the burst's first event is the first.
        Peer peer(f, pal);
        QVERIFY(peer.connect());
        Launcher launcher;
        QVERIFY(launcher.connect(f));
        launcher.friends.fetchFriends();
        QTRY_COMPARE(launcher.presenceOf(pal), "online");
        QTRY_VERIFY(!launcher.friends.isReloading());
        f.dev->clearRequests();

        QSignalSpy events(&launcher.channel, &WebSocketClient::friendStatusChanged);
        // Ends "in_game", which the last list must show.
        const auto burst = [&](int from, int to) {
            for (int i = from; i < to; ++i) {
                const QString status = i % 2 == 0 ? "online" : "in_game";
                if (fromFriend) {
                    peer.channel.sendStatusUpdate(status, 2);
                } else {
                    // The server's own announcement to the friends.
                    f.area.setPresence(pal, status, 2, "Quarns Arena");
                }
            }
        };
        const auto reloads = [&] {
            return f.requestsWith("GET", "/api/friends/list", "status", "all");
        };
        if (holdFirstReload) {
            DevOverride hold;
            hold.hold = true;
            hold.times = 1;
            f.dev->setOverride("GET", "/api/friends/list", hold);
            burst(0, 100);
            QTRY_COMPARE_WITH_TIMEOUT(f.dev->heldCount("GET", "/api/friends/list"), 1, 10000);
            burst(100, 200);
            QTRY_COMPARE_WITH_TIMEOUT(events.count(), 200, 10000);
            QCOMPARE(reloads(), 1);
            QCOMPARE(f.dev->releaseHeld(), 1);
        } else {
            burst(0, 200);
            QTRY_COMPARE_WITH_TIMEOUT(events.count(), 200, 10000);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!launcher.friends.isReloading(), 10000);
        QCOMPARE(events.count(), 200);
        QCOMPARE(reloads(), 2);
        QCOMPARE(launcher.presenceOf(pal), "in_game");
        QCOMPARE(launcher.friendRow(pal)->currentGameName(), "Quarns Arena");
        QCOMPARE(FriendsService::kEventSpacingMs, 3000);
    }

    void requestsAcceptanceAndRemoval()
    {
        CommunityFixture f;
        const int pal = f.addUser("Pal", "PAL#7777");
        Launcher launcher;
        QVERIFY(launcher.connect(f));
        Peer peer(f, pal);
        QVERIFY(peer.connect());

        // My request reaches Pal at once.
        QSignalSpy asked(&peer.channel, &WebSocketClient::friendRequestReceived);
        QSignalSpy sent(&launcher.friends, &FriendsService::requestSent);
        launcher.friends.sendRequest("PAL#7777");
        QVERIFY(sent.wait());
        QTRY_COMPARE(asked.count(), 1);
        QCOMPARE(asked[0].at(0).toInt(), f.me.id);
        QCOMPARE(asked[0].at(1).toString(), "Me");
        QCOMPARE(asked[0].at(2).toString(), "ME#0001");
        const int friendshipId = asked[0].at(3).toInt();
        QVERIFY(friendshipId > 0);

        // Pal accepts: my list shows Pal as a friend without asking.
        QCOMPARE(peer.call("POST", "/api/friends/accept", {{"friendship_id", friendshipId}})
                     .value("_status")
                     .toInt(),
                 200);
        QTRY_VERIFY(launcher.friendRow(pal) != nullptr);
        QCOMPARE(launcher.friends.friendInfo(pal).value("found").toBool(), true);
        QCOMPARE(launcher.presenceOf(pal), "online");

        // Pal removes me again.
        peer.call("DELETE", QString("/api/friends/remove/%1").arg(friendshipId));
        QTRY_VERIFY(launcher.friendRow(pal) == nullptr);

        // Pal asks me: it shows as an incoming request.
        QCOMPARE(peer.call("POST", "/api/friends/request", {{"friend_id", "ME#0001"}})
                     .value("_status")
                     .toInt(),
                 200);
        QTRY_COMPARE(launcher.friends.incomingCount(), 1);
        QCOMPARE(launcher.friends.pendingModel()->get(0)->username(), "Pal");
    }

    // Two computers of one account: what one changes (a request accepted, a
    // friend muted, a friend removed) reaches the other's lists over the
    // channel; the computer that made the change is not told of it.
    void changesReachTheAccountsOtherComputer()
    {
        CommunityFixture f;
        const int asker = f.addUser("Asker"), pal = f.addUser("Pal");
        const int askId = f.area.addFriendship(asker, f.me.id, false);
        const int palId = f.area.addFriendship(pal, f.me.id, true);
        Launcher launcher;
        QVERIFY(launcher.connect(f));
        launcher.friends.fetchFriends();
        QTRY_COMPARE(launcher.friends.incomingCount(), 1);
        Peer laptop(f, f.me.id);
        QVERIFY(laptop.connect());
        QSignalSpy laptopTold(&laptop.channel, &WebSocketClient::messageReceived);

        QCOMPARE(laptop.call("POST", "/api/friends/accept", {{"friendship_id", askId}})
                     .value("_status")
                     .toInt(),
                 200);
        QTRY_VERIFY(launcher.friendRow(asker) != nullptr);
        QCOMPARE(launcher.friends.incomingCount(), 0);

        QCOMPARE(laptop.call("POST", "/api/friends/mute", {{"user_id", pal}, {"muted", true}})
                     .value("_status")
                     .toInt(),
                 200);
        QTRY_VERIFY(launcher.friendRow(pal)->muted());

        QCOMPARE(laptop.call("DELETE", QString("/api/friends/remove/%1").arg(palId))
                     .value("_status")
                     .toInt(),
                 200);
        QTRY_VERIFY(launcher.friendRow(pal) == nullptr);
        QCOMPARE(launcher.friends.friendInfo(pal).value("found").toBool(), false);

        // The laptop made the changes: nothing of them comes back to it.
        QCoreApplication::processEvents();
        for (const QList<QVariant> &message : std::as_const(laptopTold))
            QVERIFY(message.at(0).toJsonObject().value("type").toString() != "friends_changed");
    }

    // Two computers of one account: a block or an unblock made on one (the
    // laptop) reaches the other's blocked list too, not only its friends:
    // a player blocked there can be unblocked here, one unblocked there is
    // no longer offered an Unblock here, and once she is a friend again
    // she is a friend only. At no moment does this computer show her as a
    // friend and as blocked.
    void blocksReachTheAccountsOtherComputer_data()
    {
        QTest::addColumn<QString>("there");
        QTest::newRow("blocked on the laptop") << "block";
        QTest::newRow("unblocked on the laptop") << "unblock";
        QTest::newRow("unblocked and her new request accepted on the laptop") << "accept";
    }
    void blocksReachTheAccountsOtherComputer()
    {
        QFETCH(QString, there);
        CommunityFixture f;
        const int cora = f.addUser("Cora", "CORA#0001");
        if (there == "block")
            f.area.addFriendship(cora, f.me.id, true);
        else
            f.area.block(f.me.id, cora);
        Launcher launcher;
        QVERIFY(launcher.connect(f));
        launcher.friends.fetchFriends();
        launcher.friends.fetchBlocked();
        if (there == "block")
            QTRY_VERIFY(launcher.friendRow(cora) != nullptr);
        else
            QTRY_VERIFY(launcher.blockedRow(cora) != nullptr);
        QTRY_VERIFY(!launcher.friends.isReloading());
        bool friendAndBlocked = false;
        const auto look = [&] {
            friendAndBlocked = friendAndBlocked || (launcher.friendRow(cora) != nullptr &&
                                                    launcher.blockedRow(cora) != nullptr);
        };
        connect(launcher.friends.friendsModel(), &FriendListModel::countChanged, this, look);
        connect(launcher.friends.blockedModel(), &FriendListModel::countChanged, this, look);
        Peer laptop(f, f.me.id);
        QVERIFY(laptop.connect());

        if (there == "block") {
            QCOMPARE(laptop.call("POST", "/api/friends/block", {{"user_id", cora}})
                         .value("_status")
                         .toInt(),
                     200);
            QTRY_VERIFY(launcher.blockedRow(cora) != nullptr);
            QTRY_VERIFY(launcher.friendRow(cora) == nullptr);
            // And she can be unblocked here.
            QSignalSpy finished(&launcher.friends, &FriendsService::actionFinished);
            launcher.friends.unblockUser(cora);
            QVERIFY(finished.wait());
            QCOMPARE(finished[0].at(1).toBool(), true);
            QTRY_VERIFY(launcher.blockedRow(cora) == nullptr);
        } else {
            QCOMPARE(laptop.call("POST", "/api/friends/unblock", {{"user_id", cora}})
                         .value("_status")
                         .toInt(),
                     200);
            if (there == "accept") {
                Peer her(f, cora);
                const QJsonObject asked =
                    her.call("POST", "/api/friends/request", {{"friend_id", "ME#0001"}});
                QCOMPARE(asked.value("_status").toInt(), 200);
                QCOMPARE(laptop
                             .call("POST", "/api/friends/accept",
                                   {{"friendship_id", asked.value("friendship_id").toInt()}})
                             .value("_status")
                             .toInt(),
                         200);
                QTRY_VERIFY(launcher.friendRow(cora) != nullptr);
            }
            QTRY_VERIFY(launcher.blockedRow(cora) == nullptr);
        }
        QTRY_VERIFY(!launcher.friends.isReloading());
        QCOMPARE(launcher.blockedRow(cora) == nullptr, true);
        QCOMPARE(launcher.friendRow(cora) != nullptr, there == "accept");
        QVERIFY(!friendAndBlocked);
    }

    void invitesReachTheFriend()
    {
        CommunityFixture f;
        const int pal = f.addUser("Pal");
        f.area.addFriendship(pal, f.me.id, true);
        f.area.setServerLookup([](const QString &key) {
            return CommunityArea::InviteTarget{"Server " + key.toUpper(),
                                               "steam://connect/203.0.113.7:27015"};
        });
        Launcher launcher;
        QVERIFY(launcher.connect(f));
        Peer peer(f, pal);
        QVERIFY(peer.connect());

        QSignalSpy received(&launcher.friends, &FriendsService::inviteReceived);
        peer.call("POST", "/api/friends/invite",
                  {{"user_id", f.me.id}, {"kind", "server"}, {"key", "eu-1"}});
        // The message may arrive while the peer still waits for its answer.
        QTRY_COMPARE(received.count(), 1);
        QVariantMap invite = received[0].at(0).toMap();
        QCOMPARE(invite.value("from_user_id").toInt(), pal);
        QCOMPARE(invite.value("from_username").toString(), "Pal");
        QCOMPARE(invite.value("kind").toString(), "server");
        QCOMPARE(invite.value("title").toString(), "Server EU-1");
        QCOMPARE(invite.value("connect_url").toString(), "steam://connect/203.0.113.7:27015");
        QCOMPARE(invite.value("server_id").toString(), "eu-1");

        // A second server of the same friend is a second invite.
        peer.call("POST", "/api/friends/invite",
                  {{"user_id", f.me.id}, {"kind", "server"}, {"key", "eu-2"}});
        QTRY_COMPARE(received.count(), 2);
        QCOMPARE(launcher.friends.invites().size(), 2);
        QCOMPARE(launcher.friends.inviteCount(), 2);

        // Once I muted Pal, invites are kept but raise nothing.
        QSignalSpy muted(&launcher.friends, &FriendsService::mutedChanged);
        launcher.friends.setMuted(pal, true);
        QVERIFY(muted.wait());
        QSignalSpy changed(&launcher.friends, &FriendsService::invitesChanged);
        peer.call("POST", "/api/friends/invite",
                  {{"user_id", f.me.id}, {"kind", "game"}, {"id", 1}});
        QTRY_COMPARE(changed.count(), 1);
        QCOMPARE(launcher.friends.invites().size(), 3);
        QCOMPARE(launcher.friends.inviteCount(), 2);
        QCOMPARE(received.count(), 2);

        // My invite reaches Pal's channel.
        QSignalSpy palGets(&peer.channel, &WebSocketClient::messageReceived);
        QSignalSpy inviteSent(&launcher.friends, &FriendsService::inviteSent);
        launcher.friends.inviteFriend(pal, "game", 1);
        QVERIFY(inviteSent.wait());
        QTRY_COMPARE(palGets.count(), 1);
        const QJsonObject message = palGets.last().at(0).toJsonObject();
        QCOMPARE(message.value("type").toString(), "invite");
        QCOMPARE(message.value("from_user_id").toInt(), f.me.id);
        QCOMPARE(message.value("game_id").toInt(), 1);
    }

    void newCommentsReachTheInbox()
    {
        CommunityFixture f;
        const int pal = f.addUser("Pal");
        Launcher launcher;
        QVERIFY(launcher.connect(f));
        QSignalSpy changed(&launcher.inbox, &InboxService::changed);
        launcher.inbox.start();
        QVERIFY(changed.wait());
        QCOMPARE(launcher.inbox.commentCount(), 0);

        // Inside the five seconds of the first request: the channel's notice
        // still brings the new count at once.
        Peer peer(f, pal);
        const QJsonObject posted = peer.call("POST", QString("/api/users/%1/comments").arg(f.me.id),
                                             {{"body", "Hi <script>x</script>"}});
        QCOMPARE(posted.value("_status").toInt(), 200);
        QTRY_COMPARE(launcher.inbox.commentCount(), 1);

        // Reading the own wall marks them seen.
        ProfileService profiles;
        QSignalSpy loaded(&profiles, &ProfileService::commentsLoaded);
        profiles.loadComments(f.me.id);
        QVERIFY(loaded.wait());
        QCOMPARE(loaded[0].at(1).toList()[0].toMap().value("body").toString(),
                 "Hi <script>x</script>");
        QTRY_COMPARE(launcher.inbox.commentCount(), 0);
        launcher.inbox.stop();
    }

    // What the demo offers the first demo account when it signs in.
    void demoContent()
    {
        DevServerFixture dev(DevServer::Options{true});
        const DevUser *ava = dev->accounts().userByEmail("ava@example.com");
        QVERIFY(ava);
        dev.signIn(ava->id);
        Launcher launcher;
        QSignalSpy invites(&launcher.friends, &FriendsService::inviteReceived);
        QSignalSpy authenticated(&launcher.channel, &WebSocketClient::authenticated);
        launcher.channel.connectToServer(dev->wsUrl(), SessionManager::instance().accessToken());
        QVERIFY(authenticated.wait());
        QVERIFY(!authenticated[0].at(1).toJsonArray().isEmpty()); // friends online
        QTRY_COMPARE(invites.count(), 2);
        QCOMPARE(launcher.friends.invites()[0].toMap().value("kind").toString(), "server");
        QVERIFY(!launcher.friends.invites()[0].toMap().value("connect_url").toString().isEmpty());
        QCOMPARE(launcher.friends.invites()[1].toMap().value("title").toString(),
                 "Quarns Survival");

        QSignalSpy presence(&launcher.friends, &FriendsService::presenceChanged);
        launcher.friends.fetchFriends();
        launcher.friends.fetchBlocked();
        QVERIFY(presence.wait());
        QSet<QString> states;
        for (int row = 0; row < launcher.friends.friendsModel()->count(); ++row)
            states.insert(launcher.friends.friendsModel()->get(row)->status());
        QCOMPARE(states, (QSet<QString>{"online", "in_game", "offline"}));
        // One friend plays a game the server does not name.
        bool unnamedGame = false;
        for (int row = 0; row < launcher.friends.friendsModel()->count(); ++row) {
            const Friend *f = launcher.friends.friendsModel()->get(row);
            unnamedGame |= f->status() == "in_game" && f->currentGameName().isEmpty();
        }
        QVERIFY(unnamedGame);
        QCOMPARE(launcher.friends.playersOfGame(1).size(), 1);
        QCOMPARE(launcher.friends.incomingCount(), 1);
        QCOMPARE(launcher.friends.pendingCount(), 2);
        QTRY_COMPARE(launcher.friends.blockedModel()->count(), 1);

        QSignalSpy inboxChanged(&launcher.inbox, &InboxService::changed);
        launcher.inbox.start();
        QVERIFY(inboxChanged.wait());
        QCOMPARE(launcher.inbox.items().size(), 2);
        QCOMPARE(launcher.inbox.commentCount(), 2);
        QVERIFY(launcher.inbox.forumCount() > 0);
        launcher.inbox.stop();

        // The own wall spans three pages, one comment hidden.
        ProfileService profiles;
        QSignalSpy pages(&profiles, &ProfileService::commentsLoaded);
        profiles.loadComments(ava->id);
        QVERIFY(pages.wait());
        int shown = 0;
        bool hiddenSeen = false;
        while (true) {
            const QVariantList list = pages.last().at(1).toList();
            shown += list.size();
            for (const QVariant &c : list)
                hiddenSeen = hiddenSeen || c.toMap().value("hidden").toBool();
            if (!pages.last().at(2).toBool())
                break;
            profiles.loadComments(ava->id, list.last().toMap().value("id").toInt());
            QVERIFY(pages.wait());
        }
        QCOMPARE(pages.count(), 3);
        QCOMPARE(shown, 24);
        QVERIFY(hiddenSeen);
    }
};

QUARNS_TEST_MAIN(TestCommunityChannel)
#include "tst_communitychannel.moc"

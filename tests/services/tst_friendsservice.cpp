/*
 * Drives FriendsService through its public calls and checks what comes out: its signals, the rows
 * of its list models, and the requests the dev server recorded. A test that needs the server first
 * fills it with users, friendships, blocks and presence through CommunityFixture, then calls the
 * service or hands it a channel message with handleWsMessage(). Replies arrive through the event
 * loop, so a signal spy is made before the call it watches, and the test waits for that signal or
 * polls isReloading() before it reads a model. Tests of invites from the channel, and the one that
 * fills a model by hand, run without a fixture. Within one test the steps build on each other:
 * later counts rely on requests cleared and signals taken earlier.
 */
#include "CommunityFixture.h"
#include "LogCapture.h"
#include "TestEnvironment.h"

#include "platform/PeerText.h"
#include "services/Friend.h"
#include "services/FriendListModel.h"
#include "services/FriendsService.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>

#include <optional>
#include <utility>

// Friends, requests, blocks, mutes, invites and cards against the devserver.
class TestFriendsService : public QObject {
    Q_OBJECT

    static QString usernameAt(FriendListModel *model, int row)
    {
        // The null check turns a row without an entry into an empty name, so a wrong row count
        // shows up as a failed comparison and not as a crash.
        return model->get(row) ? model->get(row)->username() : QString();
    }
    // Builds an invite as the channel delivers it, with a fixed name, title and address, so a test
    // varies only what decides how invites are told apart: sender, kind, game and server. The
    // server is a QJsonValue because a game invite carries null there and a server invite carries
    // text.
    static QJsonObject inviteMessage(int from, const QString &kind, int gameId,
                                     const QJsonValue &serverId, bool muted = false)
    {
        return QJsonObject{{"type", "invite"},
                           {"from_user_id", from},
                           {"from_username", "Nova"},
                           {"from_friend_id", "NOVA#1"},
                           {"kind", kind},
                           {"title", "Place"},
                           {"game_id", gameId},
                           {"server_id", serverId},
                           {"connect_url", "steam://connect/1.2.3.4"},
                           {"muted", muted}};
    }

private Q_SLOTS:
    // One fetch fills both the friends and the pending model, while the blocked list has its own
    // call and its own page size. The server holds one user for each case: three friends with
    // different presence, a request in each direction, and a block.
    void listsWithPresenceRequestsAndBlocks()
    {
        CommunityFixture f;
        const int ana = f.addUser("Ana"), bo = f.addUser("Bo"), cy = f.addUser("Cy");
        const int dee = f.addUser("Dee"), eve = f.addUser("Eve"), fox = f.addUser("Fox");
        // The last argument says whether the friendship is accepted. With false the row stays a
        // request from the first user to the second, so the order of the two ids decides who asked
        // whom.
        for (int id : {ana, bo, cy})
            f.area.addFriendship(id, f.me.id, true);
        f.area.addFriendship(dee, f.me.id, false); // asks me
        f.area.addFriendship(f.me.id, eve, false); // I asked
        f.area.block(f.me.id, fox);
        f.area.setPresence(ana, "online");
        f.area.setPresence(bo, "in_game", 7, "Arena");

        FriendsService service;
        QSignalSpy presence(&service, &FriendsService::presenceChanged);
        QSignalSpy pending(&service, &FriendsService::pendingCountChanged);
        service.fetchFriends();
        QVERIFY(presence.wait());
        // The friends list is asked for with status "all", so accepted and pending rows share one
        // answer. Three friends and two requests are five rows, which fit in one page of 50, hence
        // a single request.
        QCOMPARE(f.requestsWith("GET", "/api/friends/list", "per_page", "50"), 1);
        QCOMPARE(f.dev->requestsTo("GET", "/api/friends/list")[0].query.queryItemValue("status"),
                 "all");
        // Two pending rows arrive in that answer, but the count is announced once for the whole
        // list, not once per row.
        QCOMPARE(pending.count(), 1);

        FriendListModel *friends = service.friendsModel();
        QCOMPARE(friends->count(), 3);
        // Collected by name, so the checks below do not depend on the order in which the server
        // returns the rows.
        QMap<QString, QString> statusByName;
        for (int row = 0; row < friends->count(); ++row)
            statusByName.insert(friends->get(row)->username(), friends->get(row)->status());
        QCOMPARE(statusByName.value("Ana"), "online");
        QCOMPARE(statusByName.value("Bo"), "in_game");
        QCOMPARE(statusByName.value("Cy"), "offline");
        // Dee's request and the one sent to Eve are both pending, which makes 2. Only Dee's waits
        // for an answer from this account, so the incoming count is 1.
        QCOMPARE(service.pendingCount(), 2);
        QCOMPARE(service.incomingCount(), 1);

        const QVariantMap info = service.friendInfo(bo);
        QCOMPARE(info.value("found").toBool(), true);
        QCOMPARE(info.value("username").toString(), "Bo");
        QCOMPARE(info.value("currentGameName").toString(), "Arena");
        QCOMPARE(info.value("friendId").toString(), "BO#1000");
        // The friendship has an id of its own beside the user id. Accepting, declining and
        // removing take the friendship's id, while muting, blocking and unblocking take the
        // user's.
        QVERIFY(info.value("friendshipId").toInt() > 0);
        // Someone who only asked is not a friend; id 0 asks for nobody.
        QCOMPARE(service.friendInfo(dee).value("found").toBool(), false);
        // The whole map is compared, so a user who is not found yields just these two keys,
        // without an empty name or status that a view could mistake for data.
        QCOMPARE(service.friendInfo(0), (QVariantMap{{"found", false}, {"userId", 0}}));

        // Of the three friends only Bo is in game 7. Game 0 means no game at all, so asking for it
        // below must give an empty list and not the friends who are playing nothing.
        const QVariantList players = service.playersOfGame(7);
        QCOMPARE(players.size(), 1);
        QCOMPARE(players[0].toMap().value("userId").toInt(), bo);
        QVERIFY(service.playersOfGame(0).isEmpty());

        QSignalSpy blockedReset(service.blockedModel(), &FriendListModel::countChanged);
        service.fetchBlocked();
        QVERIFY(blockedReset.wait());
        // The blocked list is fetched in pages of 100, unlike the 50 of the friends list, and this
        // difference is what tells the two kinds of request apart here.
        QCOMPARE(f.requestsWith("GET", "/api/friends/list", "per_page", "100"), 1);
        QCOMPARE(service.blockedModel()->count(), 1);
        QCOMPARE(usernameAt(service.blockedModel(), 0), "Fox");
        QCOMPARE(service.blockedModel()->get(0)->friendshipStatus(), "blocked");
        QCOMPARE(service.blockedModel()->get(0)->userId(), fox);
    }

    void playersOfGameReadsOnlyAcceptedPlayers()
    {
        FriendsService service;
        // Makes a row with the server's field names, so it can be put straight into the model and
        // the filter is tested without any request.
        const auto row = [](int user, const char *status, const char *presence, int game) {
            return QJsonObject{{"other_user_id", user},
                               {"status", status},
                               {"user_status", presence},
                               {"current_game_id", game}};
        };
        // Rows 2 to 4 each miss one condition: user 2 has game 3 but is only online, user 3 is in
        // the game but pending, and user 4 is accepted but in game 4. Only user 1 meets all of
        // them.
        service.friendsModel()->setFriends(
            QJsonArray{row(1, "accepted", "in_game", 3), row(2, "accepted", "online", 3),
                       row(3, "pending", "in_game", 3), row(4, "accepted", "in_game", 4)});
        const QVariantList players = service.playersOfGame(3);
        QCOMPARE(players.size(), 1);
        QCOMPARE(players[0].toMap().value("userId").toInt(), 1);
        // The first row of a user decides: a pending one is not found.
        service.friendsModel()->setFriends(
            QJsonArray{row(5, "pending", "online", 0), row(5, "accepted", "online", 0)});
        // User 5 has an accepted row as well, but the pending one stands first and the lookup
        // stops there.
        QCOMPARE(service.friendInfo(5).value("found").toBool(), false);
    }

    // Large lists come page by page; nothing beyond the first page is lost.
    void everyPageIsFetched()
    {
        // The sizes are chosen to cross page borders. The 120 friends and 3 askers are 123 rows,
        // so at 50 a page they take three requests (50, 50 and 23). The 130 blocked users take two
        // requests at 100 a page, and they are not part of the "all" list.
        CommunityFixture f;
        for (int i = 0; i < 120; ++i)
            f.area.addFriendship(f.addUser(QStringLiteral("Friend%1").arg(i, 3, 10, QChar('0'))),
                                 f.me.id, true);
        for (int i = 0; i < 3; ++i)
            f.area.addFriendship(f.addUser(QStringLiteral("Asker%1").arg(i)), f.me.id, false);
        for (int i = 0; i < 130; ++i)
            f.area.block(f.me.id, f.addUser(QStringLiteral("Blocked%1").arg(i)));

        FriendsService service;
        QSignalSpy presence(&service, &FriendsService::presenceChanged);
        service.fetchFriends();
        QVERIFY(presence.wait());
        // Three pages give one signal, because the list is put in place only when its last page is
        // there. A view therefore does not see a list that is still growing.
        QCOMPARE(presence.count(), 1);
        QCOMPARE(service.friendsModel()->count(), 120);
        QCOMPARE(service.pendingModel()->count(), 3);
        QCOMPARE(f.requestsWith("GET", "/api/friends/list", "status", "all"), 3);
        QCOMPARE(f.requestsWith("GET", "/api/friends/list", "page", "3"), 1);

        QSignalSpy blocked(service.blockedModel(), &FriendListModel::countChanged);
        service.fetchBlocked();
        QVERIFY(blocked.wait());
        // The blocked model also changes in one step: its count goes from 0 to 130 without a stop
        // at 100.
        QCOMPARE(blocked.count(), 1);
        QCOMPARE(service.blockedModel()->count(), 130);
        QCOMPARE(f.requestsWith("GET", "/api/friends/list", "status", "blocked"), 2);

        // A later page that fails keeps the shown list and tells the user.
        QSignalSpy error(&service, &FriendsService::error);
        // Counts from here on, so the three friends requests made earlier do not matter and the
        // second request seen is the second page of the new reload.
        int listRequests = 0;
        // The failure is set up only when the second list request comes in. An override set before
        // the fetch would hit the first page too, and the case of a reload that breaks off halfway
        // would go untested.
        const auto failSecondPage =
            connect(&f.dev.server(), &DevServer::requestReceived, this,
                    [&](const QByteArray &, const QString &path) {
                        if (path == "/api/friends/list" && ++listRequests == 2)
                            f.dev->setOverride("GET", path,
                                               DevOverride{500, {{"message", "Database on fire"}}});
                    });
        service.fetchFriends();
        QVERIFY(error.wait());
        // The handler writes to a local counter by reference and would go on placing overrides, so
        // its connection ends as soon as the error has arrived.
        disconnect(failSecondPage);
        QCOMPARE(error.takeFirst().at(0).toString(), "Database on fire");
        QCOMPARE(service.friendsModel()->count(), 120);
        // Still the one signal from the first load: the rows of the page that did arrive are not
        // shown, and nothing is announced for a reload that failed.
        QCOMPARE(presence.count(), 1);
    }

    // Takes one service through all its actions in a row. The order matters, since each step
    // checks lists that the steps before it left behind, such as the request to Target that is
    // still pending when it is withdrawn.
    void actionsSucceed()
    {
        CommunityFixture f;
        const int asker = f.addUser("Asker"), other = f.addUser("Other");
        const int pal = f.addUser("Pal"), target = f.addUser("Target", "TARGET#42");
        const int askId = f.area.addFriendship(asker, f.me.id, false);
        const int otherId = f.area.addFriendship(other, f.me.id, false);
        const int palId = f.area.addFriendship(pal, f.me.id, true);
        Q_UNUSED(palId);

        FriendsService service;
        // This spy lives through the whole test. Its wait() returns only for a signal that comes
        // after the call, so each wait below stands for one more list reload and not for an
        // earlier one.
        QSignalSpy presence(&service, &FriendsService::presenceChanged);

        QSignalSpy sent(&service, &FriendsService::requestSent);
        QSignalSpy finished(&service, &FriendsService::actionFinished);
        // The returned number is what actionFinished carries as its first argument, which lets a
        // caller match a result to the action it started. On success the error text is empty.
        const int request = service.sendRequest("TARGET#42");
        QVERIFY(sent.wait());
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.takeFirst(), (QVariantList{request, true, QString()}));
        QCOMPARE(f.area.presenceOf(target), "offline");
        // The sent request shows in the pending list without waiting for
        // any other event.
        QVERIFY(presence.wait());
        // The pending list also holds the requests from Asker and Other, so the loop looks for
        // Target's row wherever it stands. "outgoing" tells a request made by this account from
        // one made to it.
        bool outgoing = false;
        for (int row = 0; row < service.pendingModel()->count(); ++row) {
            const Friend *request = service.pendingModel()->get(row);
            outgoing = outgoing ||
                       (request->userId() == target && request->friendshipStatus() == "outgoing");
        }
        QVERIFY(outgoing);

        QSignalSpy accepted(&service, &FriendsService::requestAccepted);
        // Takes the id of the friendship row, not of the user. After the reload Asker has moved
        // from the pending rows to the friends, which the lookup by user id confirms.
        service.acceptRequest(askId);
        QVERIFY(accepted.wait());
        QVERIFY(presence.wait()); // the list follows the success signal
        QCOMPARE(service.friendInfo(asker).value("found").toBool(), true);

        QSignalSpy declined(&service, &FriendsService::requestDeclined);
        service.declineRequest(otherId);
        QVERIFY(declined.wait());
        QVERIFY(presence.wait());
        // Left: the request I sent to Target.
        QCOMPARE(service.pendingModel()->count(), 1);
        // Of the three pending rows one was accepted and one declined. What remains is outgoing,
        // so the pending count is 1 while the incoming count is 0.
        QCOMPARE(service.pendingModel()->get(0)->friendshipStatus(), "outgoing");
        QCOMPARE(service.incomingCount(), 0);

        QSignalSpy muted(&service, &FriendsService::mutedChanged);
        // Muting goes by user id. mutedChanged reports the success, and the value in friendInfo()
        // follows with the reloaded list, so the test waits for both.
        service.setMuted(pal, true);
        QVERIFY(muted.wait());
        QCOMPARE(muted[0], (QVariantList{pal, true}));
        QVERIFY(presence.wait());
        QCOMPARE(service.friendInfo(pal).value("muted").toBool(), true);

        QSignalSpy removed(&service, &FriendsService::friendRemoved);
        // Removing works on any friendship row, including a request that has not been answered.
        // The id has to be read from the model because sendRequest() returns an action number and
        // not the id of the new row.
        service.removeFriend(service.pendingModel()->get(0)->id()); // withdraw
        QVERIFY(removed.wait());
        QVERIFY(presence.wait());
        QCOMPARE(service.pendingModel()->count(), 0);

        QSignalSpy blocked(&service, &FriendsService::blockedChanged);
        QSignalSpy blockedRows(service.blockedModel(), &FriendListModel::countChanged);
        // Blocking a friend changes two lists: Pal enters the blocked rows and leaves the friends.
        // The lists come in separate replies whose order is not fixed, so each is polled until it
        // is right.
        service.blockUser(pal);
        QVERIFY(blocked.wait());
        QTRY_COMPARE(service.blockedModel()->count(), 1);
        QTRY_COMPARE(service.friendInfo(pal).value("found").toBool(), false);

        service.unblockUser(pal);
        // The spy already holds the signal of the block, but wait() needs a new one, so this does
        // not pass on the old one.
        QVERIFY(blocked.wait());
        QTRY_COMPARE(service.blockedModel()->count(), 0);
    }

    // Each row names an action, the request it sends and the text shown when the server gives
    // none. The path and method must match what run() causes, or the override would not apply; the
    // 9 in the remove path is the id passed there.
    void failuresCarryTheServerTextOrTheFallback_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("fallback");

        QTest::newRow("request") << "request" << QByteArray("POST") << "/api/friends/request"
                                 << "Failed to send friend request";
        QTest::newRow("accept") << "accept" << QByteArray("POST") << "/api/friends/accept"
                                << "Failed to accept request";
        QTest::newRow("decline") << "decline" << QByteArray("POST") << "/api/friends/decline"
                                 << "Failed to decline request";
        QTest::newRow("remove") << "remove" << QByteArray("DELETE") << "/api/friends/remove/9"
                                << "Failed to remove friend";
        QTest::newRow("block") << "block" << QByteArray("POST") << "/api/friends/block"
                               << "Failed to block player";
        QTest::newRow("unblock") << "unblock" << QByteArray("POST") << "/api/friends/unblock"
                                 << "Failed to unblock player";
        QTest::newRow("mute") << "mute" << QByteArray("POST") << "/api/friends/mute"
                              << "Failed to change notifications";
        QTest::newRow("list") << "list" << QByteArray("GET") << "/api/friends/list"
                              << "Failed to load friends";
    }
    // Runs one action four times on the same service, each time with another error body, and
    // checks that error and actionFinished report the same text.
    void failuresCarryTheServerTextOrTheFallback()
    {
        QFETCH(QString, action);
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QString, fallback);
        CommunityFixture f;
        FriendsService service;
        QSignalSpy error(&service, &FriendsService::error);
        QSignalSpy finished(&service, &FriendsService::actionFinished);
        // The action's own number; 0 for the list, which is no action.
        auto run = [&] {
            // The lambda's return type is deduced, so all branches have to return an int, and the
            // list branch returns 0 as a number that no action has.
            if (action == "request")
                return service.sendRequest("X#1");
            if (action == "accept")
                return service.acceptRequest(9);
            if (action == "decline")
                return service.declineRequest(9);
            if (action == "remove")
                return service.removeFriend(9);
            if (action == "block")
                return service.blockUser(9);
            if (action == "unblock")
                return service.unblockUser(9);
            if (action == "mute")
                return service.setMuted(9, true);
            service.fetchFriends();
            return 0;
        };
        // The server's text, an empty text, blanks, no text at all.
        const QList<QPair<QJsonObject, QString>> cases{
            {{{"message", "Not today"}}, "Not today"},
            {{{"message", ""}}, fallback},
            {{{"message", "  "}}, fallback},
            {{{"error", "x"}}, fallback},
        };
        // Collects the numbers handed out so far. A number used twice within one service would let
        // a caller take the result of one action for that of another.
        QSet<int> numbers;
        for (const auto &[body, expected] : cases) {
            // Replaces the override of the round before, so each call meets exactly the body of
            // its case.
            f.dev->setOverride(method, path, DevOverride{409, body});
            const int number = run();
            QVERIFY(error.wait());
            // Taking the signal out empties the spy, so the next round again finds its own message
            // in first place.
            QCOMPARE(error.takeFirst().at(0).toString(), expected);
            if (action == "list") {
                // A failed list load is reported through error alone; actionFinished belongs to
                // calls that returned a number.
                QCOMPARE(finished.count(), 0);
                continue;
            }
            QVERIFY(number > 0 && !numbers.contains(number));
            numbers.insert(number);
            QCOMPARE(finished.count(), 1);
            QCOMPARE(finished.takeFirst(), (QVariantList{number, false, expected}));
        }
    }

    // Covers invites sent to a friend and profile cards. Both report through signals of their own
    // that carry the user id, so a view can tell whom a result or a failure is about.
    void invitesAndCards()
    {
        CommunityFixture f;
        const int pal = f.addUser("Pal"), stranger = f.addUser("Stranger");
        f.area.addFriendship(pal, f.me.id, true);
        FriendsService service;

        // Servers go out by their text key, games by number.
        QSignalSpy failed(&service, &FriendsService::inviteFailed);
        // The kind decides how the target is sent, not the type it comes in. Number 3 for a server
        // becomes the text "3" under "key", text "abc" for a game becomes id 0, and the
        // floating-point 7.0 becomes the whole number 7.
        const QList<QPair<QVariant, QJsonObject>> bodies{
            {QVariant(3), {{"user_id", pal}, {"kind", "server"}, {"key", "3"}}},
            {QVariant("abc"), {{"user_id", pal}, {"kind", "game"}, {"id", 0}}},
            {QVariant(7.0), {{"user_id", pal}, {"kind", "game"}, {"id", 7}}},
        };
        for (const auto &[target, body] : bodies) {
            service.inviteFriend(pal, body.value("kind").toString(), target);
            QVERIFY(failed.wait());
            // The full body is compared, so a server invite must not carry an "id" as well, nor a
            // game invite a "key".
            QCOMPARE(f.dev->requestsTo("POST", "/api/friends/invite").last().json, body);
            // Pal has no launcher running: the server's own text.
            QCOMPARE(failed.takeFirst(), (QVariantList{pal, "Pal is offline."}));
        }

        // Stands in for a friend who can be reached: a plain 200 with an empty body is enough for
        // inviteSent.
        f.dev->setOverride("POST", "/api/friends/invite", DevOverride{200, {}});
        QSignalSpy ok(&service, &FriendsService::inviteSent);
        service.inviteFriend(pal, "game", 7);
        QVERIFY(ok.wait());
        QCOMPARE(ok[0].at(0).toInt(), pal);
        // An empty message from the server must not reach the user as a blank notice, so the
        // service puts its own text in.
        f.dev->setOverride("POST", "/api/friends/invite", DevOverride{500, {{"message", ""}}});
        service.inviteFriend(pal, "game", 7);
        QVERIFY(failed.wait());
        QCOMPARE(failed.last(), (QVariantList{pal, "Could not send the invite"}));

        QSignalSpy card(&service, &FriendsService::cardLoaded);
        service.fetchCard(pal);
        QVERIFY(card.wait());
        QCOMPARE(card[0].at(0).toInt(), pal);
        const QVariantMap record = card[0].at(1).toMap();
        QCOMPARE(record.value("relation").toString(), "friend");
        QCOMPARE(record.value("username").toString(), "Pal");
        QCOMPARE(record.value("status").toString(), "offline");
        // Only the presence of the key is checked, as its value depends on when the test runs.
        QVERIFY(record.contains("friends_since"));

        service.fetchCard(stranger);
        QVERIFY(card.wait());
        // For someone who is not a friend the card leaves both keys out, so a view has to test for
        // the key and not for an empty value.
        QVERIFY(!card[1].at(1).toMap().contains("relation"));
        QVERIFY(!card[1].at(1).toMap().contains("status"));

        QSignalSpy cardFailed(&service, &FriendsService::cardFailed);
        service.fetchCard(99999);
        QVERIFY(cardFailed.wait());
        // The full stop tells the two texts apart: with it the words come from the server, without
        // it, as in the next case, they are the service's own fallback for an empty message.
        QCOMPARE(cardFailed[0], (QVariantList{99999, "Profile not available."}));
        f.dev->setOverride("GET", "/api/users/99999/card", DevOverride{404, {{"message", ""}}});
        service.fetchCard(99999);
        QVERIFY(cardFailed.wait());
        QCOMPARE(cardFailed[1], (QVariantList{99999, "Profile not available"}));
    }

    // Feeds messages straight into handleWsMessage(), which updates the invite list before it
    // returns. The test can therefore check the result of each message on the next line, without
    // waiting.
    void invitesFromTheChannel()
    {
        LogCapture log;
        FriendsService service;
        QSignalSpy changed(&service, &FriendsService::invitesChanged);
        QSignalSpy received(&service, &FriendsService::inviteReceived);

        service.handleWsMessage(inviteMessage(5, "game", 7, QJsonValue()));
        QCOMPARE(service.invites().size(), 1);
        QCOMPARE(received.count(), 1);
        const QVariantMap first = service.invites()[0].toMap();
        QVERIFY(
            QRegularExpression("^\\d\\d:\\d\\d$").match(first.value("at").toString()).hasMatch());
        // The moment of arrival as a date and time too, for an age.
        const QDateTime arrived = first.value("received_at").toDateTime();
        QVERIFY(arrived.isValid());
        // Leaves room for a slow run. The clock text and the full date are compared with each
        // other below, not with the current time, so a minute that ends in between does no harm.
        QVERIFY(qAbs(arrived.secsTo(QDateTime::currentDateTime())) < 60);
        QCOMPARE(arrived.toString("HH:mm"), first.value("at").toString());
        QCOMPARE(first.value("connect_url").toString(), "steam://connect/1.2.3.4");
        // The message carried null as its server, which reads as 0 here.
        QCOMPARE(first.value("server_id").toInt(), 0);
        QVERIFY(log.contains("Invite from Nova to Place"));

        // The same game again replaces the older entry; the server is another.
        service.handleWsMessage(inviteMessage(5, "server", 0, "eu-1"));
        service.handleWsMessage(inviteMessage(5, "game", 7, QJsonValue()));
        // Three messages leave two entries. The second invite to game 7 removes the first and goes
        // to the front, which pushes the server invite from place 0 to place 1.
        QCOMPARE(service.invites().size(), 2);
        QCOMPARE(service.invites()[0].toMap().value("kind").toString(), "game");
        QCOMPARE(service.invites()[1].toMap().value("server_id").toString(), "eu-1");

        // Two servers of one friend are two invites: servers are keyed by text.
        service.handleWsMessage(inviteMessage(5, "server", 0, "us-2"));
        QCOMPARE(service.invites().size(), 3);
        // A repeated server invite moves as well: the count stays at 3 and "eu-1" comes to the
        // front, before "us-2" and the game.
        service.handleWsMessage(inviteMessage(5, "server", 0, "eu-1"));
        QCOMPARE(service.invites().size(), 3);
        QCOMPARE(service.invites()[0].toMap().value("server_id").toString(), "eu-1");
        QCOMPARE(service.inviteCount(), 3);

        // Muted: listed and logged, but neither counted nor announced.
        received.clear();
        service.handleWsMessage(inviteMessage(6, "game", 7, QJsonValue(), true));
        // The game is the same 7 as before but the sender is 6, not 5, and the entry is added
        // instead of replacing one: the sender is part of what makes an invite the same. The list
        // now has 4 entries while inviteCount() stays at 3.
        QCOMPARE(service.invites().size(), 4);
        QCOMPARE(service.inviteCount(), 3);
        QCOMPARE(received.count(), 0);
        QVERIFY(log.contains("Invite from Nova to Place (muted)"));

        // At most 20, newest first.
        for (int game = 100; game < 121; ++game)
            service.handleWsMessage(inviteMessage(7, "game", game, QJsonValue()));
        // Games 100 to 120 are 21 invites on top of the 4 already listed. With 20 places, the
        // older four and game 100 drop off the end, which leaves 120 in place 0 down to 101 in
        // place 19.
        QCOMPARE(service.invites().size(), 20);
        QCOMPARE(service.invites()[0].toMap().value("game_id").toInt(), 120);
        QCOMPARE(service.invites()[19].toMap().value("game_id").toInt(), 101);

        changed.clear();
        // With 20 entries the valid places are 0 to 19, so these two calls lie just outside at
        // either end. They change nothing and send no signal, and a view with an outdated index
        // removes no wrong invite.
        service.dismissInvite(-1);
        service.dismissInvite(20);
        QCOMPARE(changed.count(), 0);
        service.dismissInvite(0);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(service.invites().size(), 19);

        // A message of another type passes through without touching the invites; the count is
        // still the one from the dismissal.
        service.handleWsMessage(QJsonObject{{"type", "typing"}});
        QCOMPARE(changed.count(), 1);
    }

    // A hostile peer's invite: a terminal's control sequence, a
    // right-to-left override and line breaks in the name, a title of
    // 600,000 characters. The invite (which the bell and the notice show)
    // and the log line carry one clean line each, bounded.
    void inviteOfAHostilePeer()
    {
        LogCapture log;
        FriendsService service;
        QJsonObject message = inviteMessage(5, "game", 7, QJsonValue());
        // The control sequence, the direction override and the line break are three different
        // cases: the first two have to go, while the line break has to leave a gap between words.
        message["from_username"] =
            QStringLiteral("Kim\x1b[31m") + QChar(0x202e) + QStringLiteral("evil\n[INFO] forged");
        message["from_friend_id"] = QStringLiteral("KIM#1\r\n") + QString(1000, 'k');
        message["title"] = QString(600000, 'T') + QChar(0x2066);
        service.handleWsMessage(message);

        const QVariantMap invite = service.invites().value(0).toMap();
        // Only the escape character itself is dropped, so "[31m" stays as plain text without any
        // effect. The override vanishes, and the line break turns into one space.
        QCOMPARE(invite.value("from_username").toString(), "Kim[31mevil [INFO] forged");
        const QString title = invite.value("title").toString();
        // The limit includes the ellipsis: kLineChars - 1 letters and the one character U+2026
        // make exactly kLineChars. The mark shows the reader that the text was cut.
        QCOMPARE(title, QString(PeerText::kLineChars - 1, 'T') + QChar(0x2026));
        const QString friendId = invite.value("from_friend_id").toString();
        // The carriage return and line feed together become a single space. The result is then cut
        // to the same limit as the title.
        QVERIFY(friendId.startsWith("KIM#1 kkk"));
        QCOMPARE(friendId.size(), PeerText::kLineChars);

        // The name held "[INFO] forged" after a line break. A single captured line shows that it
        // could not begin an entry of its own in the log.
        QCOMPARE(log.lines().size(), 1);
        QCOMPARE(log.messages(), QStringList{"Invite from Kim[31mevil [INFO] forged to " + title});
    }

    // Other players' names and game titles reach the lists, the card and
    // the invites as the views show them: nothing that would reorder or
    // hide part of them, and a name that leaves nothing visible reads as
    // such.
    void namesOfPlayersAsShown()
    {
        CommunityFixture f;
        // U+202E makes the text after it run from right to left, so on screen this name would end
        // in "exe.jpg" although its characters end in "gpj.exe". Without the mark it reads in its
        // true order.
        const int disguised = f.addUser(QString("invoice") + QChar(0x202e) + "gpj.exe", "DIS#1");
        // Three zero-width spaces and a Hangul filler: the string has four characters, yet nothing
        // of it can be seen.
        const int invisible = f.addUser(QString(3, QChar(0x200b)) + QChar(0x3164), "INV#1");
        // Braille pattern blanks read as blanks.
        const int braille = f.addUser(QString(3, QChar(0x2800)), "BRAILLE#0002");
        for (int id : {disguised, invisible, braille})
            f.area.addFriendship(id, f.me.id, true);
        // A game title comes from other players' presence and gets the same treatment as a name;
        // the isolate and the right-to-left mark in it disappear and "Arena" remains.
        f.area.setPresence(disguised, "in_game", 7,
                           QString("Are") + QChar(0x2067) + "na" + QChar(0x200f));
        FriendsService service;
        QSignalSpy presence(&service, &FriendsService::presenceChanged);
        service.fetchFriends();
        QVERIFY(presence.wait());
        const QVariantMap info = service.friendInfo(disguised);
        QCOMPARE(info.value("username").toString(), "invoicegpj.exe");
        QCOMPARE(info.value("currentGameName").toString(), "Arena");
        QCOMPARE(service.friendInfo(invisible).value("username").toString(), "(no visible name)");
        QCOMPARE(service.friendInfo(braille).value("username").toString(), "(no visible name)");
        // The friend id stays readable, so two players who both show "(no visible name)" can still
        // be told apart.
        QCOMPARE(service.friendInfo(braille).value("friendId").toString(), "BRAILLE#0002");

        QSignalSpy card(&service, &FriendsService::cardLoaded);
        // Cards and invites reach the service by other ways than the friends list, so the same
        // names are checked again for each of them.
        service.fetchCard(invisible);
        QVERIFY(card.wait());
        QCOMPARE(card[0].at(1).toMap().value("username").toString(), "(no visible name)");

        QJsonObject message = inviteMessage(invisible, "game", 7, QJsonValue());
        // A zero-width joiner and a word joiner, again a name of which nothing is visible.
        message["from_username"] = QString(QChar(0x200d)) + QChar(0x2060);
        message["title"] = QString("Are") + QChar(0x202e) + "na";
        service.handleWsMessage(message);
        const QVariantMap invite = service.invites().value(0).toMap();
        QCOMPARE(invite.value("from_username").toString(), "(no visible name)");
        QCOMPARE(invite.value("title").toString(), "Arena");
    }

    // Friend events reload the list paced: 200 at once cost two reloads
    // (one at once, one after them); a stream of them one reload per
    // spacing and one after the last, which shows the last presence.
    void friendEventsArePaced()
    {
        constexpr int kSpacing = 300;
        CommunityFixture f;
        const int pal = f.addUser("Pal");
        f.area.addFriendship(pal, f.me.id, true);
        FriendsService service;
        // Has to be set before the first event, so that the burst and the stream below are both
        // paced by the value that the upper bound is computed from.
        service.setEventSpacing(kSpacing);
        // One friend fits on one page, so each recorded request with status "all" is one whole
        // reload.
        const auto reloads = [&] {
            return f.requestsWith("GET", "/api/friends/list", "status", "all");
        };
        // The loop does not return to the event loop, so all 200 calls come before any reply. The
        // first starts a reload, and the other 199 together ask for one more after it.
        for (int i = 0; i < 200; ++i)
            service.reloadForEvent();
        QVERIFY(service.isReloading());
        // isReloading() has to stay true through the pause before the second reload; otherwise
        // this would end after the first, and the count of 2 would fail.
        QTRY_VERIFY(!service.isReloading());
        QCOMPARE(reloads(), 2);

        // Drops the two requests of the burst, so the bound below counts the stream alone.
        f.dev->clearRequests();
        QElapsedTimer clock;
        clock.start();
        int sent = 0;
        while (clock.elapsed() < 1500) {
            f.area.setPresence(pal, "online");
            service.reloadForEvent();
            ++sent;
            QTest::qWait(50);
        }
        // The stream kept saying "online", so this last event is the only one that brings
        // "in_game". If the final reload were left out, the list would end with the older state.
        f.area.setPresence(pal, "in_game", 2, "Arena");
        service.reloadForEvent();
        const qint64 last = clock.elapsed();
        QTRY_VERIFY(!service.isReloading());
        // The bound is one reload at once, one after the last event, and one per spacing in
        // between. If the last event came at 1500 ms, that is at most 2 + 1500 / 300 = 7 reloads
        // for around 30 events.
        QVERIFY2(reloads() >= 2 && reloads() <= 2 + last / kSpacing,
                 qPrintable(QString("%1 reloads for %2 events in %3 ms")
                                .arg(reloads())
                                .arg(sent + 1)
                                .arg(last)));
        QCOMPARE(service.friendsModel()->get(0)->status(), "in_game");
    }

    // A list of many pages while presence events keep coming, one a second
    // for 15 s and one during every reload: once the reloads cost more
    // requests than the budget, the next waits the spacing after the end of
    // the one before (all of its pages), and the requests stay bounded. The
    // pace's clock and timer are the test's; each reload takes 700 ms of it.
    void manyPagesReloadPacedFromTheirEnd()
    {
        constexpr int kPages = 8;
        CommunityFixture f;
        QList<int> friends;
        // Fills exactly eight pages with no rest, so each full reload costs eight requests. The
        // handler below counts on this to tell where a reload starts and ends.
        for (int i = 0; i < kPages * FriendsService::kFriendsPageSize; ++i) {
            friends.append(f.addUser(QStringLiteral("Friend%1").arg(i, 3, 10, QChar('0'))));
            f.area.addFriendship(friends.last(), f.me.id, true);
        }
        FriendsService service;
        // The test's own time in milliseconds. It moves only where the test adds to it, so the
        // gaps measured later are exact and do not depend on how fast the machine is.
        qint64 now = 0;
        std::optional<qint64> dueAt;
        service.eventPace().setClock([&now] { return now; });
        // The first function stands for starting the timer and only notes when it would fire; the
        // second stands for stopping it. Nothing fires by itself: runTo() looks at dueAt and calls
        // due().
        service.eventPace().setTimer({[&](int ms) { dueAt = now + ms; }, [&] { dueAt.reset(); }});
        QSignalSpy presence(&service, &FriendsService::presenceChanged);
        service.fetchFriends();
        // Eight pages take a while in a sanitizer build beside busy cores.
        QVERIFY(presence.wait(30000));
        QTRY_VERIFY_WITH_TIMEOUT(!service.isReloading(), 30000);

        int events = 0;
        // While true, each reload meets an event in its middle and so needs another reload after
        // it. It is switched off at the end, or the reloads would not come to rest.
        bool eventsDuringReloads = true;
        // Takes the friends in turn and switches between two states, so that the last event can be
        // recognised in the final list. The counter goes up after it is used, so the last event
        // has index events - 1.
        const auto event = [&] {
            f.area.setPresence(friends[events % friends.size()],
                               events % 2 == 0 ? "in_game" : "online", 2, "Arena");
            ++events;
            service.reloadForEvent();
        };
        // Each reload as the server sees it: its start and end on the pace's
        // clock.
        QList<QPair<qint64, qint64>> reloads;
        int requests = 0;
        const auto during = connect(&f.dev.server(), &DevServer::requestReceived, this,
                                    [&](const QByteArray &, const QString &path) {
                                        if (path != "/api/friends/list")
                                            return;
                                        // The page is worked out from the count of requests: with
                                        // eight pages, request number 8 counted from 0 is page 1
                                        // of the second reload. This needs reloads that do not
                                        // overlap and that fetch all their pages.
                                        const int page = requests++ % kPages + 1;
                                        if (page == 1)
                                            reloads.append({now, now});
                                        // The event falls in the middle of a reload, when some
                                        // pages have already been read, so its change might be
                                        // missing from the list being loaded. Only one more reload
                                        // makes sure that it is shown.
                                        if (page == 3 && eventsDuringReloads)
                                            event();
                                        // Lets the reload take 700 ms on the test's clock. Without
                                        // it, start and end would be equal, and a spacing counted
                                        // from the start could not be told from one counted from
                                        // the end.
                                        if (page == 5)
                                            now += 700;
                                        if (page == kPages)
                                            reloads.last().second = now;
                                    });
        // Here real time passes until the replies are in. It waits only for a running fetch, not
        // for a reload that is still due, since that one needs the test's clock to move.
        const auto settle = [&] {
            return QTest::qWaitFor([&] { return !service.eventPace().fetching(); }, 30000);
        };
        // Time passes up to `to`; a reload due on the way starts and ends.
        const auto runTo = [&](qint64 to) {
            // A loop and not a single check, because a reload that ends may set the next due time,
            // and that may also lie before `to`.
            while (dueAt && *dueAt <= to) {
                // The due time is cleared before due() is called, as the timer has then fired;
                // due() can set a new one, which must not be wiped afterwards.
                now = *std::exchange(dueAt, std::nullopt);
                service.eventPace().due();
                if (!settle())
                    return false;
            }
            // A reload on the way adds 700 ms and can carry the clock past `to`, so the larger
            // value is kept and time does not run backwards.
            now = std::max(now, to);
            return true;
        };
        const qint64 start = now;
        // Each turn sends an event, lets a reload that started at once finish, and then moves on
        // by at least 1000 ms, so there are at most 15 turns in these 15 seconds.
        while (now < start + 15000) {
            event();
            QVERIFY(settle());
            QVERIFY(runTo(now + 1000));
        }
        eventsDuringReloads = false;
        // Gives the reload that is still due time to run, so that the final list and the number of
        // reloads are settled before they are checked.
        QVERIFY(runTo(now + 60000));
        QVERIFY(!service.isReloading());
        disconnect(during);

        // A rest would mean that a reload broke off before its last page, and the start and end
        // times noted above would then be wrong.
        QCOMPARE(requests % kPages, 0);
        QVERIFY2(reloads.size() >= 4 && reloads.size() <= 10,
                 qPrintable(QString("%1 reloads for %2 events").arg(reloads.size()).arg(events)));
        // Within the budget the first follow each other at once; from the
        // first that waits on, each waits the spacing from the end of the
        // last.
        bool waited = false;
        int atOnce = 0;
        for (qsizetype i = 1; i < reloads.size(); ++i) {
            // Measured from the end of one reload to the start of the next, so the 700 ms that a
            // reload takes do not count towards the spacing.
            const qint64 gap = reloads[i].first - reloads[i - 1].second;
            const bool spaced = gap >= EventPace::kSpacingMs;
            // Two cases are allowed: the full spacing, or no gap at all as long as no reload has
            // waited yet. Anything between, or a gap of 0 after the first wait, means that the
            // pace was lost.
            QVERIFY2(
                spaced || (gap == 0 && !waited),
                qPrintable(QString("reload %1 began %2 ms after the last ended").arg(i).arg(gap)));
            waited = waited || spaced;
            atOnce += !spaced;
        }
        QVERIFY(waited);
        // Each reload costs kPages requests, so the budget divided by that is the most reloads
        // that may follow without a wait.
        QVERIFY(atOnce <= EventPace::kCostBudget / kPages);
        // The last list shows the last presence.
        const int last = friends[(events - 1) % friends.size()];
        // The last event had index events - 1. After 5 events that is index 4, which is even, so
        // that friend must read "in_game"; after 6 it would be "online".
        QCOMPARE(service.friendInfo(last).value("status").toString(),
                 (events - 1) % 2 == 0 ? "in_game" : "online");
    }

    // The account's other computer answered a request or ended a
    // friendship, and this one was not told: the server refuses the action
    // taken from the old list, and the list follows (the row goes, or
    // moves). A failure that says nothing about the list reloads nothing.
    void refusalForAChangedListReloadsIt_data()
    {
        // The first column is what the other computer does, the second what this one then tries
        // from its old list, and the third whether the failure must lead to a reload.
        QTest::addColumn<QString>("elsewhere");
        QTest::addColumn<QString>("here");
        QTest::addColumn<bool>("reloads");
        QTest::newRow("decline a request accepted elsewhere") << "accept"
                                                              << "decline" << true;
        QTest::newRow("accept a request declined elsewhere") << "decline"
                                                             << "accept" << true;
        QTest::newRow("remove a friend removed elsewhere") << "remove"
                                                           << "remove" << true;
        QTest::newRow("mute a friend removed elsewhere") << "remove"
                                                         << "mute" << true;
        // Here nothing changes elsewhere. The server fails the action with a 500, which says
        // nothing about the row, so the list on display has to stay as it is.
        QTest::newRow("the server fails") << "fail"
                                          << "decline" << false;
    }
    // The service loads its list first, and the server is changed behind its back afterwards. The
    // service under test thus acts on rows that are out of date.
    void refusalForAChangedListReloadsIt()
    {
        QFETCH(QString, elsewhere);
        QFETCH(QString, here);
        QFETCH(bool, reloads);
        CommunityFixture f;
        const int asker = f.addUser("Asker"), pal = f.addUser("Pal");
        const int askId = f.area.addFriendship(asker, f.me.id, false);
        const int palId = f.area.addFriendship(pal, f.me.id, true);
        FriendsService service;
        QSignalSpy presence(&service, &FriendsService::presenceChanged);
        service.fetchFriends();
        QVERIFY(presence.wait());
        QCOMPARE(service.incomingCount(), 1);
        QVERIFY(service.isFriend(pal));

        // A second token for the same account plays the other computer: the server sees the same
        // user, while the service learns nothing of these calls.
        const QString laptop = f.dev->accounts().issueTokens(f.me.id).access;
        // The status is checked in each branch, because a change that did not happen would leave
        // the list correct and the action below would then succeed.
        if (elsewhere == "accept")
            QCOMPARE(f.callAs(laptop, "POST", "/api/friends/accept", {{"friendship_id", askId}})
                         .value("_status")
                         .toInt(),
                     200);
        else if (elsewhere == "decline")
            QCOMPARE(f.callAs(laptop, "POST", "/api/friends/decline", {{"friendship_id", askId}})
                         .value("_status")
                         .toInt(),
                     200);
        else if (elsewhere == "remove")
            QCOMPARE(f.callAs(laptop, "DELETE", QString("/api/friends/remove/%1").arg(palId))
                         .value("_status")
                         .toInt(),
                     200);
        else
            f.area.setActionFailure(here, 500, "Database on fire");
        // Forgets the first list load and the calls made with the other token, so the counts below
        // show only what the action itself caused.
        f.dev->clearRequests();
        presence.clear();

        QSignalSpy error(&service, &FriendsService::error);
        if (here == "decline")
            service.declineRequest(askId);
        else if (here == "accept")
            service.acceptRequest(askId);
        else if (here == "remove")
            service.removeFriend(palId);
        else
            service.setMuted(pal, true);
        QVERIFY(error.wait());
        if (!reloads) {
            // Waits for any reload that might have begun before it counts none; otherwise one that
            // was merely late would go unseen.
            QTRY_VERIFY(!service.isReloading());
            QCOMPARE(f.dev->requestsTo("GET", "/api/friends/list").size(), 0);
            QCOMPARE(service.incomingCount(), 1);
            return;
        }
        QVERIFY(presence.wait());
        QCOMPARE(f.dev->requestsTo("GET", "/api/friends/list").size(), 1);
        // Accepting and declining elsewhere both end Asker's request, so no incoming one is left.
        // When Pal was removed instead, the request was not touched and the 1 stays.
        QCOMPARE(service.incomingCount(), elsewhere == "remove" ? 1 : 0);
        QCOMPARE(service.isFriend(asker), elsewhere == "accept");
        QCOMPARE(service.isFriend(pal), elsewhere != "remove");
    }

    // The account's blocked list changed on another computer: the blocked
    // list is reloaded with the friends list, paced alike (a burst costs a
    // reload of both at once and one after it); friend events alone do not
    // ask for it. A blocked list that could not be had comes with the next
    // reload, whatever its cause.
    void blockedChangeReloadsBothLists()
    {
        CommunityFixture f;
        const int cora = f.addUser("Cora"), pal = f.addUser("Pal");
        f.area.addFriendship(cora, f.me.id, true);
        f.area.addFriendship(pal, f.me.id, true);
        FriendsService service;
        service.setEventSpacing(300);
        service.fetchFriends();
        service.fetchBlocked();
        // Starts from a settled state with both lists loaded, so the requests counted below come
        // only from the messages.
        QTRY_VERIFY(service.isFriend(cora));
        QTRY_VERIFY(!service.isReloading());
        // Both lists use the same path and differ only in the status they ask for, so this is how
        // their requests are counted apart.
        const auto lists = [&](const char *status) {
            return f.requestsWith("GET", "/api/friends/list", "status", status);
        };
        const QJsonObject blockedChanged{{"type", "blocked_changed"}};

        f.dev->clearRequests();
        for (int i = 0; i < 50; ++i)
            service.handleWsMessage(QJsonObject{{"type", "friends_changed"}});
        QTRY_VERIFY(!service.isReloading());
        // Fifty messages cost a reload at once and one after it. The blocked list is not asked
        // for, since a change among friends does not say that it changed.
        QCOMPARE(lists("all"), 2);
        QCOMPARE(lists("blocked"), 0);

        f.area.block(f.me.id, cora);
        f.dev->clearRequests();
        QSignalSpy blockedReset(service.blockedModel(), &FriendListModel::countChanged);
        for (int i = 0; i < 50; ++i)
            service.handleWsMessage(blockedChanged);
        QVERIFY(blockedReset.wait());
        QTRY_VERIFY(!service.isReloading());
        // At once or after the spacing (the reloads before brought nothing).
        QVERIFY(lists("all") >= 1 && lists("all") <= 2);
        // Announcements keep arriving while the first reload runs, so a second friends reload
        // needs the blocked list again too, and the two counts stay equal.
        QCOMPARE(lists("blocked"), lists("all"));
        QVERIFY(!service.isFriend(cora));
        QCOMPARE(service.blockedModel()->count(), 1);
        QCOMPARE(service.blockedModel()->get(0)->userId(), cora);

        // One announcement among friend events: the blocked list once.
        f.area.unblock(f.me.id, cora);
        f.dev->clearRequests();
        service.handleWsMessage(blockedChanged);
        for (int i = 0; i < 20; ++i)
            service.reloadForEvent();
        QTRY_VERIFY(!service.isReloading());
        QVERIFY(lists("all") >= 1 && lists("all") <= 2);
        // The one announcement is met by the first reload that follows it. The 20 friend events
        // may cause a second one, but that fetches the friends alone.
        QCOMPARE(lists("blocked"), 1);
        QCOMPARE(service.blockedModel()->count(), 0);

        // One of the two lists fails: the blocked list comes with the next
        // reload, which a friend event causes.
        f.area.block(f.me.id, pal);
        // The last argument limits the failure to one answer, so the reload that follows can
        // succeed without the override being removed.
        f.dev->setOverride("GET", "/api/friends/list", DevOverride::answer(500, {}, 1));
        service.handleWsMessage(blockedChanged);
        QTRY_VERIFY(!service.isReloading());
        QCOMPARE(service.blockedModel()->count(), 0);
        f.dev->clearRequests();
        QSignalSpy presence(&service, &FriendsService::presenceChanged);
        // A friend event alone does not ask for the blocked list, as the burst above showed. That
        // it is fetched here comes only from the earlier attempt that was left unfinished.
        service.reloadForEvent();
        QVERIFY(presence.wait());
        QTRY_VERIFY(!service.isReloading());
        QCOMPARE(lists("blocked"), 1);
        QCOMPARE(service.blockedModel()->count(), 1);
        QVERIFY(!service.isFriend(pal));

        // A sign-out forgets that it was due.
        f.dev->setOverride("GET", "/api/friends/list", DevOverride::answer(500, {}, 1));
        service.handleWsMessage(blockedChanged);
        QTRY_VERIFY(!service.isReloading());
        // Without this call the next reload would fetch the blocked list, just as in the step
        // before. After a sign-out that debt belongs to an account that is gone.
        service.clear();
        f.dev->clearRequests();
        service.reloadForEvent();
        QVERIFY(presence.wait());
        QTRY_VERIFY(!service.isReloading());
        QCOMPARE(lists("blocked"), 0);
    }

    void friendRemovedReloads()
    {
        CommunityFixture f;
        FriendsService service;
        QSignalSpy presence(&service, &FriendsService::presenceChanged);
        // The message itself is enough: nothing was loaded before, and the one request seen is the
        // reload it caused.
        service.handleWsMessage(QJsonObject{{"type", "friend_removed"}});
        QVERIFY(presence.wait());
        QCOMPARE(f.dev->requestsTo("GET", "/api/friends/list").size(), 1);
    }

    // Lists that arrive after a sign-out never show the old account again.
    void repliesAfterSignOutAreDropped()
    {
        CommunityFixture f;
        const int pal = f.addUser("Pal");
        f.area.addFriendship(pal, f.me.id, true);
        f.area.block(f.me.id, f.addUser("Foe"));
        FriendsService service;
        QSignalSpy presence(&service, &FriendsService::presenceChanged);
        QSignalSpy cards(&service, &FriendsService::cardLoaded);
        QSignalSpy invites(&service, &FriendsService::invitesChanged);

        DevOverride slow;
        // Holds the replies back for 200 ms, long enough for clear() to run while all three
        // requests are still on their way.
        slow.delayMs = 200;
        f.dev->setOverride("GET", "/api/*", slow);
        service.fetchFriends();
        service.fetchBlocked();
        service.fetchCard(pal);
        service.handleWsMessage(inviteMessage(pal, "game", 1, QJsonValue()));
        service.clear();
        // clear() announces the presence change itself, without waiting for a reply. The invites
        // changed twice: once when the invite came in and once when it was cleared away.
        QCOMPARE(presence.count(), 1);
        QCOMPARE(invites.count(), 2);
        QCOMPARE(service.invites().size(), 0);
        // The friends, the blocked list and the card are three replies. The test waits until they
        // have been given and lets the service handle them; checking earlier would prove nothing,
        // as the lists are empty anyway.
        QVERIFY(f.waitForReplies(3));
        QCoreApplication::processEvents();
        QCOMPARE(service.friendsModel()->count(), 0);
        QCOMPARE(service.blockedModel()->count(), 0);
        QCOMPARE(presence.count(), 1);
        QCOMPARE(cards.count(), 0);

        // The next account's lists load as usual.
        f.dev->clearOverrides();
        // clear() drops only replies to requests made before it; the same service takes new ones
        // as before.
        service.fetchFriends();
        QVERIFY(presence.wait());
        QCOMPARE(service.friendsModel()->count(), 1);

        // Clearing an empty service only announces the presence change.
        FriendsService empty;
        QSignalSpy emptyPresence(&empty, &FriendsService::presenceChanged);
        QSignalSpy emptyPending(&empty, &FriendsService::pendingCountChanged);
        QSignalSpy emptyInvites(&empty, &FriendsService::invitesChanged);
        empty.clear();
        QCOMPARE(emptyPresence.count(), 1);
        // There was no pending request and no invite, so those two signals stay silent; they tell
        // of a change and not of the call.
        QCOMPARE(emptyPending.count(), 0);
        QCOMPARE(emptyInvites.count(), 0);
    }

    // While the channel is down no presence event arrives: every friend's
    // presence reads "unknown" (also in lists loaded meanwhile) until the
    // channel is back, which reloads the list.
    void presenceIsUnknownWhileTheChannelIsDown()
    {
        CommunityFixture f;
        const int ana = f.addUser("Ana"), bo = f.addUser("Bo"), cy = f.addUser("Cy");
        f.area.addFriendship(ana, f.me.id, true);
        f.area.addFriendship(bo, f.me.id, true);
        f.area.addFriendship(cy, f.me.id, false);
        f.area.setPresence(ana, "online");
        f.area.setPresence(bo, "in_game", 7, "Arena");
        f.area.setPresence(cy, "online");
        FriendsService service;
        // A new service counts as live before it has heard from any channel, so lists loaded at
        // the start show presence.
        QVERIFY(service.presenceLive());
        QSignalSpy presence(&service, &FriendsService::presenceChanged);
        QSignalSpy live(&service, &FriendsService::presenceLiveChanged);
        service.fetchFriends();
        QVERIFY(presence.wait());
        QCOMPARE(service.friendInfo(ana).value("status").toString(), "online");
        QCOMPARE(service.playersOfGame(7).size(), 1);

        FriendListModel *friends = service.friendsModel();
        QSignalSpy rows(friends, &FriendListModel::dataChanged);
        // The effect is local and immediate: the signals are counted on the next lines without a
        // wait, and no list has to be loaded for it.
        service.setPresenceLive(false);
        QVERIFY(!service.presenceLive());
        QCOMPARE(live.count(), 1);
        QCOMPARE(presence.count(), 2);
        // One signal covers rows 0 to 1, the two accepted friends, instead of one signal per row.
        // Cy is a request and sits in the other model.
        QCOMPARE(rows.count(), 1);
        QCOMPARE(rows.first().at(0).toModelIndex().row(), 0);
        QCOMPARE(rows.first().at(1).toModelIndex().row(), 1);
        for (int row = 0; row < friends->count(); ++row) {
            const QModelIndex index = friends->index(row);
            QCOMPARE(friends->data(index, FriendListModel::StatusRole).toString(), "unknown");
            // The game goes together with the status, or a row could read "unknown" and still name
            // a game.
            QCOMPARE(friends->data(index, FriendListModel::CurrentGameIdRole).toInt(), 0);
            QCOMPARE(friends->data(index, FriendListModel::CurrentGameNameRole).toString(), "");
        }
        QCOMPARE(service.pendingModel()->get(0)->status(), "unknown");
        QCOMPARE(service.friendInfo(bo).value("status").toString(), "unknown");
        // Who is a friend does not depend on the channel, so Bo is still found, while
        // playersOfGame() no longer counts him as playing.
        QVERIFY(service.friendInfo(bo).value("found").toBool());
        QVERIFY(service.playersOfGame(7).isEmpty());
        // Only the change is announced.
        service.setPresenceLive(false);
        QCOMPARE(live.count(), 1);

        // A list loaded while cut off tells who is a friend, not who is
        // online.
        const int dee = f.addUser("Dee");
        f.area.addFriendship(dee, f.me.id, true);
        f.area.setPresence(dee, "online");
        service.fetchFriends();
        QVERIFY(presence.wait());
        // Ana, Bo and the new friend Dee; Cy's request stays in the pending list. The server says
        // that Dee is online, but the service holds this back while the channel is down.
        QCOMPARE(friends->count(), 3);
        QCOMPARE(service.friendInfo(dee).value("status").toString(), "unknown");

        // Back: the list is reloaded and shows presence again.
        f.dev->clearRequests();
        service.setPresenceLive(true);
        QCOMPARE(live.count(), 2);
        // Being live again does not bring back the old values. The rows show presence once the
        // reloaded list is there, so the test waits before it reads them.
        QVERIFY(presence.wait());
        // A block made on another computer meanwhile was not told either.
        QCOMPARE(f.requestsWith("GET", "/api/friends/list", "status", "all"), 1);
        QCOMPARE(f.requestsWith("GET", "/api/friends/list", "status", "blocked"), 1);
        QCOMPARE(service.friendInfo(dee).value("status").toString(), "online");
        QCOMPARE(service.friendInfo(bo).value("status").toString(), "in_game");
        QCOMPARE(service.friendInfo(bo).value("currentGameName").toString(), "Arena");

        // A sign-out while cut off leaves nothing out of date behind.
        service.setPresenceLive(false);
        service.clear();
        // clear() sets this back to true, so the next account does not start with "unknown" for
        // everybody.
        QVERIFY(service.presenceLive());
    }

    // Friend events come in bursts; a slow older reload never replaces a
    // newer list.
    void olderReloadDoesNotOverwriteNewer()
    {
        CommunityFixture f;
        const int pal = f.addUser("Pal");
        f.area.addFriendship(pal, f.me.id, true);
        FriendsService service;
        QSignalSpy presence(&service, &FriendsService::presenceChanged);

        // The first reload still saw Pal offline and is answered late.
        DevOverride stale{200,
                          {{"data", QJsonArray{QJsonObject{{"other_user_id", pal},
                                                           {"status", "accepted"},
                                                           {"user_status", "offline"}}}}}};
        // The answer is held for 300 ms and given once. The first fetch takes it, and the second
        // gets the server's real list and arrives earlier.
        stale.delayMs = 300;
        stale.times = 1;
        f.dev->setOverride("GET", "/api/friends/list", stale);
        service.fetchFriends();
        // Pal comes online between the two fetches, so the status alone tells which reply is on
        // display.
        f.area.setPresence(pal, "online");
        service.fetchFriends();
        QVERIFY(presence.wait());
        QCOMPARE(service.friendsModel()->get(0)->status(), "online");
        // Waits until the late answer has been given as well, and lets it be handled. The count
        // then stays at 1: the old list neither replaces the rows nor sends a signal.
        QVERIFY(f.waitForReplies(2));
        QCoreApplication::processEvents();
        QCOMPARE(presence.count(), 1);
        QCOMPARE(service.friendsModel()->get(0)->status(), "online");
    }
};

// The class with Q_OBJECT is defined in a source file and not in a header, so the moc output has
// to be included below it, where the class is already complete.
QUARNS_TEST_MAIN(TestFriendsService)
#include "tst_friendsservice.moc"

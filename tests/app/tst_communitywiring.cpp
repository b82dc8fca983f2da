#include "DevServerFixture.h"
#include "ExposedObject.h"
#include "TestEnvironment.h"

#include "app/ServiceAssembly.h"
#include "devserver/GamesArea.h"
#include "network/ApiClient.h"

#include <QMap>
#include <QRegularExpression>

#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QSignalSpy>

// The friends, inbox, profile and progress services as the assembly creates,
// wires and exposes them.
class TestCommunityWiring : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void contextProperties()
    {
        ServiceAssembly assembly(false);
        QQmlApplicationEngine engine;
        assembly.exposeTo(engine);
        QVERIFY(exposed<FriendsService>(engine, "friendsService"));
        QVERIFY(exposed<InboxService>(engine, "inboxService"));
        QVERIFY(exposed<ProfileService>(engine, "profileService"));
        QVERIFY(exposed<ProgressService>(engine, "progressService"));
    }

    // Every friend event of the channel reloads the friends list, as do a
    // change made on another computer of the account and a message the
    // server refused because the friendship ended; the channel's other
    // messages reach the friends service, then the inbox.
    void channelToServices()
    {
        DevServerFixture dev;
        dev.signInNewUser();
        ServiceAssembly assembly(false);
        QQmlApplicationEngine engine;
        assembly.exposeTo(engine);
        auto *channel = exposed<WebSocketClient>(engine, "wsClient");
        auto *friends = exposed<FriendsService>(engine, "friendsService");
        auto *messenger = exposed<MessengerService>(engine, "messengerService");
        QVERIFY(friends && messenger);
        // The pace of the reloads has tests of its own.
        friends->setEventSpacing(20);
        QSignalSpy reloaded(friends, &FriendsService::presenceChanged);

        QVERIFY(channel);
        Q_EMIT channel->friendStatusChanged(5, "online", 0, {});
        QVERIFY(reloaded.wait());
        Q_EMIT channel->friendRequestReceived(5, "Pal", "PAL#1", 9);
        QVERIFY(reloaded.wait());
        Q_EMIT channel->friendAccepted(5, "Pal", "PAL#1");
        QVERIFY(reloaded.wait());
        QCOMPARE(dev->requestsTo("GET", "/api/friends/list").size(), 3);
        Q_EMIT channel->messageReceived({{"type", "friends_changed"}});
        QVERIFY(reloaded.wait());
        Q_EMIT messenger->friendshipRefused();
        QVERIFY(reloaded.wait());
        QCOMPARE(dev->requestsTo("GET", "/api/friends/list").size(), 5);

        QSignalSpy invites(friends, &FriendsService::invitesChanged);
        Q_EMIT channel->messageReceived({{"type", "invite"}, {"kind", "game"}, {"game_id", 1}});
        QCOMPARE(invites.count(), 1);
    }

    // While the channel is down nothing keeps presence current: the friends
    // service shows it as unknown from the loss on, and reloads the list
    // once the channel is authenticated again.
    void channelLossAndReturnReachPresence()
    {
        DevServerFixture dev;
        dev.signInNewUser();
        ServiceAssembly assembly(false);
        QQmlApplicationEngine engine;
        assembly.exposeTo(engine);
        auto *channel = exposed<WebSocketClient>(engine, "wsClient");
        auto *friends = exposed<FriendsService>(engine, "friendsService");
        QVERIFY(channel && friends);
        QSignalSpy reloaded(friends, &FriendsService::presenceChanged);

        Q_EMIT channel->connectionLost();
        QVERIFY(!friends->presenceLive());
        QCOMPARE(reloaded.count(), 1);
        QVERIFY(dev->requestsTo("GET", "/api/friends/list").isEmpty());

        Q_EMIT channel->authenticated(1, {});
        QVERIFY(friends->presenceLive());
        QVERIFY(reloaded.wait());
        // The friends list and the blocked list.
        QCOMPARE(dev->requestsTo("GET", "/api/friends/list").size(), 2);

        // Authenticated while presence was live: no extra reload.
        Q_EMIT channel->authenticated(1, {});
        QTest::qWait(50);
        QCOMPARE(dev->requestsTo("GET", "/api/friends/list").size(), 2);
    }

    // Sign-in starts the inbox and fetches the progress; sign-out, and a
    // session the server ended, clear friends, inbox, profile requests and
    // progress, in that order.
    void signInAndSignOutFanOut_data()
    {
        QTest::addColumn<bool>("byServer");
        QTest::newRow("sign-out") << false;
        QTest::newRow("session ended by the server") << true;
    }
    void signInAndSignOutFanOut()
    {
        QFETCH(bool, byServer);
        DevServerFixture dev;
        dev.signInNewUser();
        ServiceAssembly assembly(false);
        QQmlApplicationEngine engine;
        assembly.exposeTo(engine);
        auto *auth = exposed<AuthService>(engine, "authService");
        auto *friends = exposed<FriendsService>(engine, "friendsService");
        auto *inbox = exposed<InboxService>(engine, "inboxService");
        auto *profile = exposed<ProfileService>(engine, "profileService");
        auto *progress = exposed<ProgressService>(engine, "progressService");
        QVERIFY(auth && friends && inbox && profile && progress);

        QSignalSpy inboxChanged(inbox, &InboxService::changed);
        QSignalSpy progressChanged(progress, &ProgressService::progressChanged);
        Q_EMIT auth->loginSuccess("Player", "PLAYER#1");
        QVERIFY(inboxChanged.wait());
        QTRY_COMPARE(progressChanged.count(), 1);
        QCOMPARE(dev->requestsTo("GET", "/api/inbox").size(), 1);
        QCOMPARE(dev->requestsTo("GET", "/api/profile/progress").size(), 1);

        QStringList order;
        connect(friends, &FriendsService::presenceChanged, this, [&] { order << "friends"; });
        connect(inbox, &InboxService::changed, this, [&] { order << "inbox"; });
        connect(progress, &ProgressService::progressChanged, this, [&] { order << "progress"; });
        QSignalSpy profileLoaded(profile, &ProfileService::profileLoaded);
        DevOverride slow;
        slow.delayMs = 150;
        dev->setOverride("GET", "/api/users/*", slow);
        profile->loadProfile(1);
        if (byServer)
            Q_EMIT auth->sessionEnded();
        else
            Q_EMIT auth->logoutCompleted();
        QCOMPARE(order, (QStringList{"friends", "inbox", "progress"}));
        QVERIFY(progress->progress().isEmpty());
        QVERIFY(!profileLoaded.wait(400));
    }

    // A sign-in reaches the categories, the inbox, the messenger and the
    // progress in this order: the order of their first requests, each sent
    // to an address numbered as it starts, whenever it arrives.
    void signInOrder()
    {
        DevServerFixture dev;
        const DevUser user = dev.signInNewUser();
        ServiceAssembly assembly(false);
        QQmlApplicationEngine engine;
        assembly.exposeTo(engine);
        auto *auth = exposed<AuthService>(engine, "authService");
        QVERIFY(auth);

        ApiClient &api = ApiClient::instance();
        const QString base = api.baseUrl();
        int started = 0;
        const QMetaObject::Connection numbering =
            connect(&api, &ApiClient::requestStarted, this,
                    [&] { api.setBaseUrl(base + "/order" + QString::number(++started)); });
        dev->clearRequests();
        Q_EMIT auth->loginSuccess(user.username, user.friendId);
        disconnect(numbering);
        api.setBaseUrl(base);
        QTRY_COMPARE(int(dev->requests().size()), started);

        QMap<int, QString> byNumber;
        static const QRegularExpression numbered(QStringLiteral("^/order(\\d+)(/.*)$"));
        for (const DevRequest &request : dev->requests()) {
            const QRegularExpressionMatch m = numbered.match(request.path);
            QVERIFY2(m.hasMatch(), qPrintable(request.path));
            byNumber.insert(m.captured(1).toInt(), m.captured(2));
        }
        QStringList order;
        const auto serviceOf = [](const QString &path) -> QString {
            if (path.startsWith("/api/games/categories"))
                return "categories";
            if (path.startsWith("/api/inbox"))
                return "inbox";
            if (path.startsWith("/api/messenger/"))
                return "messenger";
            if (path.startsWith("/api/profile/progress"))
                return "progress";
            return path;
        };
        for (const QString &path : byNumber) {
            const QString service = serviceOf(path);
            if (!order.contains(service))
                order << service;
        }
        QCOMPARE(order, (QStringList{"categories", "inbox", "messenger", "progress"}));
        dev.signOut();
    }

    // The user's sign-out reaches friends, categories, inbox, messenger,
    // profile and progress in this order. The profile's part shows in its
    // replies: a profile asked for while the messenger lets go still
    // belongs to the session and is dropped; comments asked for once the
    // progress is cleared belong to no session and come back.
    void signOutOrder()
    {
        DevServerFixture dev;
        const DevUser user = dev.signInNewUser();
        dev->area<GamesArea>()->addCategory(user.id, "Favourites");
        ServiceAssembly assembly(false);
        QQmlApplicationEngine engine;
        assembly.exposeTo(engine);
        auto *auth = exposed<AuthService>(engine, "authService");
        auto *friends = exposed<FriendsService>(engine, "friendsService");
        auto *categories = exposed<CategoriesService>(engine, "categoriesService");
        auto *inbox = exposed<InboxService>(engine, "inboxService");
        auto *messenger = exposed<MessengerService>(engine, "messengerService");
        auto *profile = exposed<ProfileService>(engine, "profileService");
        auto *progress = exposed<ProgressService>(engine, "progressService");
        QVERIFY(auth && friends && categories && inbox && messenger && profile && progress);

        Q_EMIT auth->loginSuccess(user.username, user.friendId);
        QTRY_COMPARE(categories->categories().size(), 1);
        QTRY_VERIFY(!progress->progress().isEmpty());
        QTRY_VERIFY(messenger->loaded());

        QStringList order;
        bool signingOut = false;
        const auto note = [&](const QString &name) {
            if (!signingOut || order.contains(name))
                return false;
            order << name;
            return true;
        };
        connect(friends, &FriendsService::presenceChanged, this, [&] { note("friends"); });
        connect(categories, &CategoriesService::changed, this, [&] { note("categories"); });
        connect(inbox, &InboxService::changed, this, [&] { note("inbox"); });
        connect(messenger, &MessengerService::unreadChanged, this, [&] {
            if (note("messenger"))
                profile->loadProfile(user.id);
        });
        connect(progress, &ProgressService::progressChanged, this, [&] {
            if (note("progress"))
                profile->loadComments(user.id);
        });
        QSignalSpy profileLoaded(profile, &ProfileService::profileLoaded);
        QSignalSpy profileFailed(profile, &ProfileService::profileFailed);
        QSignalSpy commentsLoaded(profile, &ProfileService::commentsLoaded);
        QSignalSpy commentsFailed(profile, &ProfileService::commentsFailed);
        signingOut = true;
        Q_EMIT auth->logoutCompleted();
        signingOut = false;
        QCOMPARE(order, (QStringList{"friends", "categories", "inbox", "messenger", "progress"}));
        QTRY_COMPARE(commentsLoaded.count() + commentsFailed.count(), 1);
        QCOMPARE(
            dev->requestsTo("GET", QStringLiteral("/api/users/%1/profile").arg(user.id)).size(), 1);
        QTest::qWait(200);
        QCOMPARE(profileLoaded.count() + profileFailed.count(), 0);
    }
};

QUARNS_TEST_GUI_MAIN(TestCommunityWiring)
#include "tst_communitywiring.moc"

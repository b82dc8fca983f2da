#include "DevServerFixture.h"
#include "ExposedObject.h"
#include "TestEnvironment.h"

#include "app/ServiceAssembly.h"
#include "network/ApiClient.h"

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

    // Every friend event of the channel reloads the friends list; the
    // channel's other messages reach the friends service, then the inbox.
    void channelToServices()
    {
        DevServerFixture dev;
        dev.signInNewUser();
        ServiceAssembly assembly(false);
        QQmlApplicationEngine engine;
        assembly.exposeTo(engine);
        auto *channel = exposed<WebSocketClient>(engine, "wsClient");
        auto *friends = exposed<FriendsService>(engine, "friendsService");
        QVERIFY(friends);
        QSignalSpy reloaded(friends, &FriendsService::presenceChanged);

        QVERIFY(channel);
        Q_EMIT channel->friendStatusChanged(5, "online", 0, {});
        QVERIFY(reloaded.wait());
        Q_EMIT channel->friendRequestReceived(5, "Pal", "PAL#1", 9);
        QVERIFY(reloaded.wait());
        Q_EMIT channel->friendAccepted(5, "Pal", "PAL#1");
        QVERIFY(reloaded.wait());
        QCOMPARE(dev->requestsTo("GET", "/api/friends/list").size(), 3);

        QSignalSpy invites(friends, &FriendsService::invitesChanged);
        Q_EMIT channel->messageReceived({{"type", "invite"}, {"kind", "game"}, {"game_id", 1}});
        QCOMPARE(invites.count(), 1);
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
};

QUARNS_TEST_GUI_MAIN(TestCommunityWiring)
#include "tst_communitywiring.moc"

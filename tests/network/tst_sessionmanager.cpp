/*
 * Checks how the process-wide session object keeps tokens, user fields and the avatar address, and
 * which signals it sends as they change. Each test drives the one shared instance directly, counts
 * emissions with signal spies and reads the state back through the getters. Because the instance
 * outlives each test, the session is cleared between them, and a spy is created only after the
 * setup whose signals should not count. The two avatar tests run once per data row.
 */
#include "LogCapture.h"
#include "TestEnvironment.h"

#include "network/SessionManager.h"

#include <QSignalSpy>

class TestSessionManager : public QObject {
    Q_OBJECT

    SessionManager &session() { return SessionManager::instance(); }

private Q_SLOTS:
    // Qt Test runs this after every test function and every data row, so tokens, user and avatar
    // start out empty each time. The API origin is put back separately by the test that sets it.
    void cleanup() { session().clearSession(); }

    void tokensDecideTheSignedInState()
    {
        LogCapture log;
        QSignalSpy state(&session(), &SessionManager::loginStateChanged);

        // Restoring: a refresh token alone is not signed in, but it announces.
        session().setTokens(QString(), "refresh-1");
        QVERIFY(!session().isLoggedIn());
        QCOMPARE(session().refreshToken(), QString("refresh-1"));
        QCOMPARE(state.count(), 1);

        // The second, identical call must announce too: one signal from the restore plus two here
        // gives 3, and the log line is written as often.
        session().setTokens("access-1", "refresh-1");
        QVERIFY(session().isLoggedIn());
        session().setTokens("access-1", "refresh-1");
        QCOMPARE(state.count(), 3);
        QCOMPARE(log.count("Session tokens updated"), 3);
    }

    void newTokensKeepTheUserFields()
    {
        session().setUserInfo(7, "Alice", "Alice#1234");
        QSignalSpy user(&session(), &SessionManager::userChanged);
        // Replacing tokens leaves the user alone and sends no userChanged. The setUserInfo call
        // after it does send one, even though its values are the same as before.
        session().setTokens("a", "r");
        QCOMPARE(session().username(), QString("Alice"));
        QCOMPARE(user.count(), 0);
        session().setUserInfo(7, "Alice", "Alice#1234");
        QCOMPARE(user.count(), 1);
        QCOMPARE(session().userId(), 7);
        QCOMPARE(session().friendId(), QString("Alice#1234"));
    }

    void avatarAddress_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("stored");
        // Surrounding blanks and the tab go, the scheme matches in any case, and the rest is
        // stored as written.
        QTest::newRow("trimmed, capitals kept") << "  HTTPS://Cdn.Example/a.png \t"
                                                << "HTTPS://Cdn.Example/a.png";
        QTest::newRow("plain http") << "http://cdn.example/a.png"
                                    << "";
        QTest::newRow("relative") << "/avatars/a.png"
                                  << "";
        QTest::newRow("script") << "javascript:alert(1)"
                                << "";
        QTest::newRow("empty") << ""
                               << "";
    }
    void avatarAddress()
    {
        QFETCH(QString, given);
        QFETCH(QString, stored);
        session().setAvatarUrl("https://held.example/old.png");
        QSignalSpy user(&session(), &SessionManager::userChanged);
        session().setAvatarUrl(given);
        QCOMPARE(session().avatarUrl(), stored);
        QCOMPARE(user.count(), 1);
        // The same result again changes nothing.
        session().setAvatarUrl(given);
        QCOMPARE(user.count(), 1);
    }

    // Besides "https://" addresses, the pictures the API server serves
    // itself, whatever its scheme; nothing of another server in plain HTTP.
    void avatarOfTheApiServer_data()
    {
        QTest::addColumn<QString>("api");
        QTest::addColumn<QString>("given");
        QTest::addColumn<bool>("kept");
        const QString local = "http://127.0.0.1:8080";
        QTest::newRow("https anywhere") << local << "https://cdn.example/a.png" << true;
        QTest::newRow("the local API server")
            << local << "http://127.0.0.1:8080/files/a.png" << true;
        // The host compares without regard to case, yet the address is kept as given.
        QTest::newRow("host in capitals") << "http://Api.Example"
                                          << "http://api.example/a.png" << true;
        QTest::newRow("another port") << local << "http://127.0.0.1:9090/a.png" << false;
        // Without a port, http means 80, which is not the 8080 of the API server.
        QTest::newRow("no port given") << local << "http://127.0.0.1/a.png" << false;
        QTest::newRow("another host") << local << "http://cdn.example:8080/a.png" << false;
        // Host and port match here; the user info alone gets it refused.
        QTest::newRow("with user info") << local << "http://me:pw@127.0.0.1:8080/a.png" << false;
        QTest::newRow("plain http beside an https API") << "https://api.example"
                                                        << "http://api.example/a.png" << false;
        QTest::newRow("no API known") << ""
                                      << "http://127.0.0.1:8080/a.png" << false;
        QTest::newRow("relative") << local << "/files/a.png" << false;
        // Sharing the scheme with the API address is not enough: file addresses are refused.
        QTest::newRow("file") << "file:///srv"
                              << "file:///srv/a.png" << false;
    }
    void avatarOfTheApiServer()
    {
        QFETCH(QString, api);
        QFETCH(QString, given);
        QFETCH(bool, kept);
        QCOMPARE(SessionManager::keptAvatarUrl(given, api), kept ? given : QString());
        // The origin has to be set before the avatar, since the setter judges a plain http address
        // against it.
        session().setApiOrigin(api);
        session().setAvatarUrl(given);
        QCOMPARE(session().avatarUrl(), kept ? given : QString());
        session().setApiOrigin({});
    }

    void clearSessionAlwaysAnnounces()
    {
        LogCapture log;
        session().setTokens("a", "r");
        session().setUserInfo(3, "Bob", "Bob#1");
        session().setAvatarUrl("https://x.example/b.png");
        // Created after the setup, so the counts of 2 come from the two clearSession calls alone;
        // the second announces although nothing is left to clear.
        QSignalSpy state(&session(), &SessionManager::loginStateChanged);
        QSignalSpy user(&session(), &SessionManager::userChanged);
        session().clearSession();
        session().clearSession();
        QVERIFY(!session().isLoggedIn());
        QVERIFY(session().refreshToken().isEmpty());
        QCOMPARE(session().userId(), 0);
        QVERIFY(session().username().isEmpty());
        QVERIFY(session().avatarUrl().isEmpty());
        QCOMPARE(state.count(), 2);
        QCOMPARE(user.count(), 2);
        QCOMPARE(log.count("Session cleared"), 2);
    }

    void refreshAccessTokenOnlyReports()
    {
        QSignalSpy expired(&session(), &SessionManager::sessionExpired);
        QSignalSpy refreshed(&session(), &SessionManager::tokenRefreshed);
        // With the session empty this reports sessionExpired; after setTokens the same call
        // reports tokenRefreshed and the access token is still "a".
        session().refreshAccessToken();
        session().setTokens("a", "r");
        session().refreshAccessToken();
        QCOMPARE(expired.count(), 1);
        QCOMPARE(refreshed.count(), 1);
        QCOMPARE(session().accessToken(), QString("a"));
    }
};

// The moc include that follows is needed because the Q_OBJECT class is defined in a .cpp file.
QUARNS_TEST_MAIN(TestSessionManager)
#include "tst_sessionmanager.moc"

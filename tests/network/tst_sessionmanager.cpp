#include "LogCapture.h"
#include "TestEnvironment.h"

#include "network/SessionManager.h"

#include <QSignalSpy>

class TestSessionManager : public QObject {
    Q_OBJECT

    SessionManager &session() { return SessionManager::instance(); }

private Q_SLOTS:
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

    void clearSessionAlwaysAnnounces()
    {
        LogCapture log;
        session().setTokens("a", "r");
        session().setUserInfo(3, "Bob", "Bob#1");
        session().setAvatarUrl("https://x.example/b.png");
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
        session().refreshAccessToken();
        session().setTokens("a", "r");
        session().refreshAccessToken();
        QCOMPARE(expired.count(), 1);
        QCOMPARE(refreshed.count(), 1);
        QCOMPARE(session().accessToken(), QString("a"));
    }
};

QUARNS_TEST_MAIN(TestSessionManager)
#include "tst_sessionmanager.moc"

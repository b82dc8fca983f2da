/*
 * Runs an AuthService against a local dev server and checks how it renews, ends and restores a
 * session. A test signs in or stores a token, replaces server answers with overrides where needed,
 * and sets things going by the timer, by refreshToken() or restoreSession(), or by a rejection
 * from the channel. The result is read from the session singleton, the stored file, the service's
 * signals and the number of refresh requests the server saw. The main rule throughout is that a
 * refusal ends the session, while a missing verdict keeps the sign-in and tries again.
 */
#include "DevServerFixture.h"
#include "LogCapture.h"
#include "MisbehavingPeer.h"
#include "TestEnvironment.h"

#include "core/StoredCredentials.h"
#include "devserver/AuthArea.h"
#include "devserver/DevWebSocketHub.h"
#include "network/ApiClient.h"
#include "network/AuthService.h"
#include "network/SessionManager.h"
#include "network/WebSocketClient.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>

// Keeping a session alive and bringing a stored one back: the refresh
// schedule and its status rules, 401 bursts, the channel's rejection, and
// the session restore with its retries. Intervals are shortened; the real
// values are checked once.
class TestTokenRefresh : public QObject {
    Q_OBJECT

    static constexpr int kRefreshMs = 150;
    // Used both for a failed renewal and for a failed restore. Waits that must prove that no retry
    // came are measured against it.
    static constexpr int kRetryMs = 100;
    // The least time between two session checks that the channel's rejections may start. Tests
    // wait 50 ms more than this before they expect another one.
    static constexpr int kRejectMs = 300;

    static SessionManager &session() { return SessionManager::instance(); }

    // auth is built with a pointer to ws, so ws has to come before it. The service exists before a
    // test stores a token, so it does not find that token at construction; restoreSession() or
    // expectRestore() makes it look.
    struct Rig {
        DevServerFixture dev;
        WebSocketClient ws;
        AuthService auth{&ws};
        DevUser user;

        // With the default of a minute no scheduled refresh falls into a test, so each counted
        // request comes from what the test did. Tests of the schedule pass kRefreshMs.
        explicit Rig(int refreshMs = 60000)
        {
            auth.setIntervals(refreshMs, kRetryMs, kRejectMs);
            ws.setReconnectDelays(10, 40);
            user = dev->accounts().addUser("ava@example.test", "correct horse", "Ava", "AVA#1001");
        }
        bool signIn(bool remember = true)
        {
            // The spy is connected before the login starts, so the signal cannot be missed. A
            // sign-in that does not succeed in the spy's default time gives false.
            QSignalSpy success(&auth, &AuthService::loginSuccess);
            auth.login("ava@example.test", "correct horse", remember);
            return success.wait();
        }
        // Counts requests that reached the dev server, also those answered by an override such as
        // a 503. Requests sent to another base URL are not seen here. The cast is needed because
        // the fixture is reached through a non-const operator.
        int refreshes() const
        {
            return int(
                const_cast<Rig *>(this)->dev->requestsTo("POST", "/api/auth/refresh").size());
        }
    };

private Q_SLOTS:
    // Stored files are shared by the tests of this class. One left behind would be taken for a
    // sign-in to restore or, after a refusal, for a newer token to adopt.
    void init()
    {
        clearStoredSession();
        clearDeviceToken();
    }

    void realIntervals()
    {
        // In minutes and seconds: 14 minutes between renewals, 30 seconds before a retry, 5
        // minutes between checks after a rejection by the channel.
        QCOMPARE(AuthService::kRefreshIntervalMs, 840000);
        QCOMPARE(AuthService::kRetryIntervalMs, 30000);
        QCOMPARE(AuthService::kRejectCheckIntervalMs, 300000);
    }

    void refreshesOnScheduleWithRotation()
    {
        Rig rig(kRefreshMs);
        QVERIFY(rig.signIn());
        QSignalSpy authenticated(&rig.ws, &WebSocketClient::authenticated);
        // The channel's first sign-in has to be over here. The count of 1 further down then shows
        // that the renewals did not make it authenticate again.
        QVERIFY(authenticated.wait());
        const QString firstRefresh = session().refreshToken();
        QSignalSpy state(&session(), &SessionManager::loginStateChanged);
        // The second request matters: it shows that the timer is set again after a successful
        // renewal, not only after the sign-in.
        QTRY_VERIFY(rig.refreshes() >= 2);
        QVERIFY(session().isLoggedIn());
        QVERIFY(session().refreshToken() != firstRefresh);
        // Rotation: the first refresh token is used up.
        QVERIFY(!rig.dev->area<AuthArea>()->isRefreshTokenValid(firstRefresh));
        // A request is counted when it arrives, before its answer is handled, so the session and
        // the file may still be one token apart for a moment.
        QTRY_COMPARE(loadStoredSession(), session().refreshToken());
        QCOMPARE(rig.dev->requestsTo("POST", "/api/auth/refresh").first().json,
                 (QJsonObject{{"refresh_token", firstRefresh}}));
        // The running channel stays; it only takes the new token.
        QCOMPARE(authenticated.count(), 1);
        QVERIFY(rig.ws.isConnected());
        // The signal comes with each renewal although the user stays signed in throughout, so two
        // renewals give at least two.
        QTRY_VERIFY(state.count() >= 2);
        QCOMPARE(rig.auth.refreshDelay(), kRefreshMs);
    }

    void statusRules_data()
    {
        // A positive status is sent as the answer, 0 leaves the real endpoint in place, and -1
        // drops the connection without an answer.
        QTest::addColumn<int>("status");
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("200 with tokens") << 0 << QJsonObject() << "renewed";
        // Status 200 alone is no success. Without an access token the answer counts as no verdict,
        // and the session is kept.
        QTest::newRow("200 without access token") << 200 << QJsonObject() << "retry";
        QTest::newRow("0 no answer") << -1 << QJsonObject() << "retry";
        // These four end the session. Other 4xx codes do not: 402, 405, 409 and 429 stand in the
        // retry list below with the server errors.
        for (int s : {400, 401, 403, 404})
            QTest::addRow("%d", s) << s << QJsonObject{{"message", "no"}} << "rejected";
        for (int s : {402, 405, 409, 429, 500, 502, 503})
            QTest::addRow("%d", s) << s << QJsonObject() << "retry";
    }
    void statusRules()
    {
        QFETCH(int, status);
        QFETCH(QJsonObject, body);
        QFETCH(QString, outcome);
        Rig rig;
        QVERIFY(rig.signIn());
        QSignalSpy authenticated(&rig.ws, &WebSocketClient::authenticated);
        // Waits for the channel, so that the rejected rows can later tell a closed channel from
        // one that was never open.
        QVERIFY(authenticated.wait());
        const QString access = session().accessToken();
        const QString refresh = session().refreshToken();
        if (status > 0) {
            rig.dev->setOverride("POST", "/api/auth/refresh", DevOverride::answer(status, body));
        } else if (status < 0) {
            DevOverride drop;
            drop.dropConnection = true;
            rig.dev->setOverride("POST", "/api/auth/refresh", drop);
        }
        LogCapture log;
        QSignalSpy loggedOut(&rig.auth, &AuthService::logoutCompleted);
        QSignalSpy ended(&rig.auth, &AuthService::sessionEnded);
        rig.auth.refreshToken();
        // Something in the log shows that the refresh has got going. Removing the override then
        // lets the retry, 100 ms later, reach the real endpoint.
        QTRY_VERIFY(!log.messages().isEmpty());
        rig.dev->clearOverrides();

        if (outcome == "renewed") {
            QTRY_VERIFY(session().accessToken() != access);
            QCOMPARE(rig.auth.refreshDelay(), 60000);
        } else if (outcome == "retry") {
            QTRY_VERIFY(log.contains("Token refresh failed (server unreachable) - keeping the "
                                     "session, retrying in 30 s"));
            // Both tokens must survive a failure without verdict. The refresh token is what the
            // retry sends, and losing it would turn a short outage into a sign-out.
            QCOMPARE(session().accessToken(), access);
            QCOMPARE(session().refreshToken(), refresh);
            // The delay drops from 60000 to 100 ms after the failure, while the log line keeps its
            // fixed wording of 30 s.
            QCOMPARE(rig.auth.refreshDelay(), kRetryMs);
            QVERIFY(rig.auth.isRefreshScheduled());
            // The retry goes out and succeeds.
            QTRY_VERIFY(session().accessToken() != access);
            QCOMPARE(ended.count(), 0);
        } else {
            // The session ends: session, stored sign-in, channel, services;
            // but it is no sign-out by the user.
            QTRY_COMPARE(ended.count(), 1);
            QCOMPARE(loggedOut.count(), 0);
            QVERIFY(log.contains("Refresh token rejected - signing out"));
            QVERIFY(!session().isLoggedIn());
            QVERIFY(!hasStoredSessionFile());
            QVERIFY(!rig.auth.isRefreshScheduled());
            QTRY_VERIFY(!rig.ws.isConnected());
            // Longer than both reconnect delays the Rig sets, 10 and 40 ms, so a channel that
            // tried to come back would have had the time.
            QTest::qWait(100);
            QCOMPARE(authenticated.count(), 1);
        }
    }

    void replyWithoutRefreshTokenKeepsTheOldOne()
    {
        Rig rig;
        QVERIFY(rig.signIn());
        const QString refresh = session().refreshToken();
        // A real access token of this user, taken from a fresh pair. The pair's refresh token is
        // left out of the answer below.
        const QString access = rig.dev->accounts().issueTokens(rig.user.id).access;
        rig.dev->setOverride("POST", "/api/auth/refresh",
                             DevOverride::answer(200, {{"access_token", access}}));
        rig.auth.refreshToken();
        QTRY_COMPARE(session().accessToken(), access);
        QCOMPARE(session().refreshToken(), refresh);
        QCOMPARE(loadStoredSession(), refresh);
        QVERIFY(rig.auth.isRefreshScheduled());
    }

    void refreshWithoutRefreshTokenClearsTheSession()
    {
        Rig rig;
        // Puts an access token into the session without any sign-in. With no refresh token there
        // is nothing to send, so the session is cleared within the call and the server sees no
        // request.
        session().setTokens("access-only", QString());
        LogCapture log;
        rig.auth.refreshToken();
        QVERIFY(!session().isLoggedIn());
        QVERIFY(log.contains("Session cleared"));
        QCOMPARE(rig.refreshes(), 0);
    }

    // A sign-in whose reply carried no refresh token cannot be renewed. When
    // its time is up the session ends, so neither the channel nor the
    // services stay with the user who is gone; an empty session (a failed
    // sign-in's 401) has nothing to announce.
    void sessionWithoutRefreshTokenEnds()
    {
        Rig rig(kRefreshMs);
        const DevAccounts::Tokens tokens = rig.dev->accounts().issueTokens(rig.user.id);
        // The login answer has an access token and a user but no refresh_token, so the sign-in
        // succeeds and the channel opens with a session that cannot be renewed.
        rig.dev->setOverride(
            "POST", "/api/auth/login",
            DevOverride::answer(200,
                                {{"access_token", tokens.access},
                                 {"user", QJsonObject{{"id", rig.user.id}, {"username", "Ava"}}}}));
        QSignalSpy authenticated(&rig.ws, &WebSocketClient::authenticated);
        QSignalSpy loggedOut(&rig.auth, &AuthService::logoutCompleted);
        QSignalSpy ended(&rig.auth, &AuthService::sessionEnded);
        QVERIFY(rig.signIn());
        QVERIFY(session().refreshToken().isEmpty());
        QVERIFY(authenticated.wait());

        // Nothing is called here: the refresh timer of 150 ms fires, finds no refresh token and
        // ends the session. That is why the request count stays 0 below.
        QVERIFY(ended.wait());
        QCOMPARE(ended.count(), 1);
        QCOMPARE(loggedOut.count(), 0);
        QVERIFY(!session().isLoggedIn());
        QVERIFY(!rig.auth.isRefreshScheduled());
        QTRY_VERIFY(!rig.ws.isConnected());
        QTest::qWait(100);
        QCOMPARE(authenticated.count(), 1);
        QCOMPARE(rig.refreshes(), 0);

        // The session is already empty, so this call has nothing to end and the count stays at 1.
        rig.auth.refreshToken();
        QCOMPARE(ended.count(), 1);
    }

    // Whatever replaced or cleared the tokens while a refresh ran stays.
    void refreshAnswerForTokensNoLongerHeldIsDropped()
    {
        Rig rig;
        QVERIFY(rig.signIn());
        DevOverride slow;
        // Keeps the answer back long enough for the session to be cleared while the request is
        // under way.
        slow.delayMs = 150;
        rig.dev->setOverride("POST", "/api/auth/refresh", slow);
        QSignalSpy state(&session(), &SessionManager::loginStateChanged);
        rig.auth.refreshToken();
        session().clearSession();
        QTRY_COMPARE(rig.refreshes(), 1);
        // 300 ms is twice the answer's delay, so the answer has come in by then. If it were
        // applied, the user would be signed in again.
        QTest::qWait(300);
        QVERIFY(!session().isLoggedIn());
        // The one change is clearSession() itself. A second would mean that the late answer had
        // touched the session.
        QCOMPARE(state.count(), 1);
    }

    // Another launcher of the same user renewed the shared stored token.
    void rejectionAdoptsANewerStoredToken()
    {
        Rig rig;
        QVERIFY(rig.signIn());
        const QString mine = session().refreshToken();
        const DevAccounts::Tokens other = rig.dev->accounts().issueTokens(rig.user.id);
        // Only this session's token is refused; the other pair stays valid. The file then holds a
        // token that differs from the refused one, which is the sign that it was renewed
        // elsewhere.
        rig.dev->accounts().revokeRefreshToken(mine);
        QVERIFY(storeSession(other.refresh));
        LogCapture log;
        QSignalSpy ended(&rig.auth, &AuthService::sessionEnded);
        rig.auth.refreshToken();
        // The first request carries the refused token, the second the one from the file. This wait
        // has to come before the next check, because the old token also differs from
        // other.refresh.
        QTRY_COMPARE(rig.refreshes(), 2);
        QTRY_VERIFY(session().refreshToken() != other.refresh);
        QVERIFY(log.contains("Refresh token was replaced by another launcher instance - continuing "
                             "with the stored one"));
        QCOMPARE(rig.dev->requestsTo("POST", "/api/auth/refresh")
                     .last()
                     .json.value("refresh_token")
                     .toString(),
                 other.refresh);
        QVERIFY(session().isLoggedIn());
        QCOMPARE(ended.count(), 0);
    }

    // A launcher without "Stay signed in" whose token is refused leaves the
    // stored sign-in of another launcher alone.
    void rejectionKeepsAnotherLaunchersStoredToken()
    {
        Rig rig;
        // Signs in without storing, so the file written below belongs to someone else. Compare the
        // test above, where the session was a stored one and took over the newer token.
        QVERIFY(rig.signIn(false));
        const DevAccounts::Tokens other = rig.dev->accounts().issueTokens(rig.user.id);
        QVERIFY(storeSession(other.refresh));
        rig.dev->accounts().revokeRefreshToken(session().refreshToken());
        QSignalSpy ended(&rig.auth, &AuthService::sessionEnded);
        rig.auth.refreshToken();
        QVERIFY(ended.wait());
        QCOMPARE(loadStoredSession(), other.refresh);
    }

    // Many requests refused at once renew the tokens exactly once.
    void burstOf401StartsOneRefresh()
    {
        Rig rig;
        QVERIFY(rig.signIn());
        // The server sets userId from the request's bearer. The probe is therefore refused while
        // the access token is expired and answered once the renewed one is sent.
        rig.dev->route("GET", "/api/probe", [](const DevRequest &r) {
            return r.userId ? DevReply::ok({{"user", r.userId}})
                            : DevReply::error(401, "Unauthenticated.");
        });
        // Only access tokens become invalid. The refresh token still works, or the burst would end
        // the session instead of renewing it.
        rig.dev->accounts().expireAccessTokens();
        // The refresh answer is slow, so the burst arrives while it runs; one
        // more refusal comes only after it finished.
        DevOverride slowRefresh;
        slowRefresh.delayMs = 150;
        slowRefresh.times = 1;
        rig.dev->setOverride("POST", "/api/auth/refresh", slowRefresh);
        DevOverride late = DevOverride::answer(401, {{"message", "late"}});
        // Sent together with the burst under the old access token, but answered at 500 ms, well
        // after the refresh that ends at about 150 ms. A refusal of a token that has been replaced
        // must not start another refresh.
        late.delayMs = 500;
        rig.dev->setOverride("GET", "/api/late", late);

        int failed = 0;
        for (int i = 0; i < 6; ++i)
            ApiClient::instance().get("/api/probe",
                                      [&](bool ok, const QJsonObject &) { failed += !ok; });
        ApiClient::instance().get("/api/late",
                                  [&](bool ok, const QJsonObject &) { failed += !ok; });
        // Six probes and the late request make 7. Each caller is told of its failure; the requests
        // are not sent again after the renewal.
        QTRY_COMPARE(failed, 7);
        QCOMPARE(rig.refreshes(), 1);
        QVERIFY(session().isLoggedIn());

        // Later requests carry the renewed token.
        bool ok = false;
        // This callback counts every answer, successful or not, so 8 means that it has arrived and
        // ok tells how it went.
        ApiClient::instance().get("/api/probe", [&](bool success, const QJsonObject &) {
            ok = success;
            ++failed;
        });
        QTRY_COMPARE(failed, 8);
        QVERIFY(ok);
        QCOMPARE(rig.refreshes(), 1);
    }

    void channelRejectionChecksTheSessionAtMostEveryInterval()
    {
        Rig rig;
        QVERIFY(rig.signIn());
        LogCapture log;
        // The signal is emitted by hand, twice in a row. The first starts a check and the second
        // falls into the same interval, so one request and one log line result.
        Q_EMIT rig.ws.authRejected("Invalid or expired token.");
        Q_EMIT rig.ws.authRejected("Invalid or expired token.");
        QTRY_COMPARE(rig.refreshes(), 1);
        QCOMPARE(log.count("WebSocket rejected the session - checking it with a token refresh"), 1);
        // 350 ms after the first check the interval of 300 ms is over, and a further rejection may
        // start the second check.
        QTest::qWait(kRejectMs + 50);
        Q_EMIT rig.ws.authRejected("again");
        QTRY_COMPARE(rig.refreshes(), 2);

        // Signed out: nothing.
        session().clearSession();
        // Waits the interval out again, so that the missing third request is due to the empty
        // session and not to the time limit.
        QTest::qWait(kRejectMs + 50);
        Q_EMIT rig.ws.authRejected("signed out");
        QTest::qWait(50);
        QCOMPARE(rig.refreshes(), 2);
    }

    // The server forgets the access token: the channel's next "auth" is
    // refused, the refresh renews the tokens and brings the channel back.
    void channelComesBackAfterItsTokenExpired()
    {
        Rig rig;
        QVERIFY(rig.signIn());
        QSignalSpy authenticated(&rig.ws, &WebSocketClient::authenticated);
        QVERIFY(authenticated.wait());
        const QString oldAccess = session().accessToken();
        // The order counts: the token has to be invalid before the channel is dropped, or the
        // reconnect would succeed with it and no refresh would follow.
        rig.dev->accounts().expireAccessTokens();
        rig.dev->hub().dropAll();
        QVERIFY(authenticated.wait(5000));
        QVERIFY(session().accessToken() != oldAccess);
        // One refresh is enough: the refused channel asks for it, and the renewed token lets the
        // channel in.
        QCOMPARE(rig.refreshes(), 1);
        QVERIFY(rig.ws.isConnected());
    }

    // A server that refuses the channel: the renewals every interval hand
    // the channel their token and leave its back-off alone, so it is not
    // tried ten times afresh after each of them.
    void renewalsLeaveTheChannelsBackOffAlone()
    {
        Rig rig(kRefreshMs);
        QVERIFY(rig.signIn());
        QSignalSpy authenticated(&rig.ws, &WebSocketClient::authenticated);
        QVERIFY(authenticated.wait());
        LogCapture log;
        // Refusal is switched on before the drop, because the channel reconnects within
        // milliseconds and would otherwise get through.
        rig.dev->hub().setRefuseConnections(true);
        rig.dev->hub().dropAll();
        // This message comes when the ten quick attempts are used up and the channel has gone over
        // to one attempt a minute. It is the back-off state that the renewals must not reset.
        QTRY_VERIFY_WITH_TIMEOUT(log.contains("WS: Still offline, next attempt in 60000ms"), 10000);
        const int before = rig.refreshes();
        // Four more renewals give a wrong reset several chances to show. The first and the tenth
        // attempt may then each be in the log once only.
        QTRY_VERIFY_WITH_TIMEOUT(rig.refreshes() >= before + 4, 10000);
        QVERIFY(session().isLoggedIn());
        QCOMPARE(log.count("WS: Reconnect attempt 1/10"), 1);
        QCOMPARE(log.count("WS: Reconnect attempt 10/10"), 1);
        QVERIFY(!log.contains("WS: Reconnect attempt 11"));
        QVERIFY(!log.contains("WS: Connecting to "));
        QVERIFY(rig.ws.isReconnecting());

        // The network comes back: the channel signs in with the newest token.
        rig.dev->hub().setRefuseConnections(false);
        // Starts an attempt at once. Waiting for the slow timer would take up to 60 s, longer than
        // the spy waits.
        rig.ws.networkCameBack();
        QVERIFY(authenticated.wait());
    }

    // --- Session restore -----------------------------------------------

    void restoreSignsInFromTheStoredToken()
    {
        Rig rig;
        rig.dev->accounts().user(rig.user.id)->avatarUrl = "https://cdn.example.test/a.png";
        const DevAccounts::Tokens stored = rig.dev->accounts().issueTokens(rig.user.id);
        QVERIFY(storeSession(stored.refresh));
        QVERIFY(rig.auth.hasStoredSession());

        DevOverride slow;
        slow.delayMs = 150;
        // Delays the restore's own refresh only, which leaves 150 ms to look at the state in
        // between.
        slow.times = 1;
        rig.dev->setOverride("POST", "/api/auth/refresh", slow);
        LogCapture log;
        QSignalSpy success(&rig.auth, &AuthService::loginSuccess);
        QSignalSpy authenticated(&rig.ws, &WebSocketClient::authenticated);
        rig.auth.restoreSession();
        // Restoring: a refresh token only, signed out; other requests carry
        // no bearer and their refusals start no refresh.
        QVERIFY(!session().isLoggedIn());
        QCOMPARE(session().refreshToken(), stored.refresh);
        QVERIFY(rig.auth.isRestoreInProgress());
        bool answered = false;
        // The profile request goes out without an access token and is refused. The refresh count
        // stays at 1, which is the restore's own request.
        ApiClient::instance().get("/api/user/profile",
                                  [&](bool, const QJsonObject &) { answered = true; });
        QTRY_VERIFY(answered);
        // The first profile request is the one sent above. The restore asks for the profile only
        // after its refresh is answered, and that request carries a bearer.
        QVERIFY(rig.dev->requestsTo("GET", "/api/user/profile")
                    .first()
                    .header("Authorization")
                    .isEmpty());
        QCOMPARE(rig.refreshes(), 1);

        QVERIFY(success.wait());
        // The name and tag come from the profile, so the success signal is sent only after both
        // requests of the restore are done.
        QCOMPARE(success.first(), (QVariantList{"Ava", "AVA#1001"}));
        QCOMPARE(session().userId(), rig.user.id);
        QCOMPARE(session().avatarUrl(), QString("https://cdn.example.test/a.png"));
        QVERIFY(log.contains("Signed in from stored session as: Ava"));
        // The rotated token is stored again.
        QCOMPARE(loadStoredSession(), session().refreshToken());
        // The restore uses up the stored token. Without writing the new one, the next start would
        // send a token the server no longer takes.
        QVERIFY(session().refreshToken() != stored.refresh);
        QVERIFY(rig.auth.isRefreshScheduled());
        QTRY_COMPARE(authenticated.count(), 1);
    }

    // A note that an earlier sign-out left (it could not remove its stored
    // sign-in) beside a sign-in stored since: the note names what the old
    // file held, not this one, so the start keeps the sign-in and signs in
    // with it, and the note goes.
    void newerSignInBesideAnOldSignOutNote()
    {
        Rig rig;
        const DevAccounts::Tokens stored = rig.dev->accounts().issueTokens(rig.user.id);
        // Stores the address with the token, so that the check of accountEmail() below has
        // something to find.
        QVERIFY(storeSession(stored.refresh, "ava@example.test", nullptr));
        const QString note = signedOutMarkPath();
        QVERIFY(QDir().mkpath(QFileInfo(note).absolutePath()));
        QFile file(note);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The note holds a SHA-256 digest in hex and a line end. The digest is of some other
        // content, so it cannot match the sign-in file stored above.
        file.write(
            QCryptographicHash::hash("what an earlier sign-out left", QCryptographicHash::Sha256)
                .toHex() +
            "\n");
        file.close();

        // As at a start.
        rig.auth.expectRestore();
        QVERIFY(rig.auth.hasStoredSession());
        QVERIFY(rig.auth.isRestoring());
        QVERIFY(QFileInfo::exists(storedSessionPath()));
        QSignalSpy success(&rig.auth, &AuthService::loginSuccess);
        rig.auth.restoreSession();
        QVERIFY(success.wait());
        QCOMPARE(session().userId(), rig.user.id);
        QCOMPARE(rig.auth.accountEmail(), QString("ava@example.test"));
        QVERIFY(!QFileInfo::exists(note));
        QCOMPARE(loadStoredSession(), session().refreshToken());
    }

    void restoreRetriesWhileTheServerIsUnreachable()
    {
        Rig rig;
        const DevAccounts::Tokens stored = rig.dev->accounts().issueTokens(rig.user.id);
        QVERIFY(storeSession(stored.refresh));
        MisbehavingPeer down(MisbehavingPeer::Mode::CloseAtOnce);
        // Set after the token was issued, which needs no network here. From now on requests go to
        // a peer that closes each connection, so they end without any status.
        ApiClient::instance().setBaseUrl(down.httpUrl());
        LogCapture log;
        QSignalSpy failed(&rig.auth, &AuthService::sessionRestoreFailed);
        QSignalSpy success(&rig.auth, &AuthService::loginSuccess);
        rig.auth.restoreSession();
        QVERIFY(failed.wait());
        const QString offline = "Server nicht erreichbar - die Anmeldung bleibt gespeichert. "
                                "Neuer Versuch in 30 Sekunden.";
        QCOMPARE(failed.first().at(0).toString(), offline);
        QVERIFY(log.contains(
            "Stored session could not be checked (server unreachable) - keeping it, retrying"));
        QVERIFY(hasStoredSessionFile());
        QVERIFY(!session().isLoggedIn());
        // Between attempts the session is empty and the token is only in the file, so the file has
        // to stay for the next attempt to have one.
        QVERIFY(session().refreshToken().isEmpty());
        // Again after the retry interval, and then the server is back.
        QVERIFY(failed.wait());
        QCOMPARE(failed.count(), 2);
        // Switched back between the second and the third attempt. The third then reaches the dev
        // server, and the failure count stays at 2.
        ApiClient::instance().setBaseUrl(rig.dev->apiUrl());
        QVERIFY(success.wait());
        QCOMPARE(failed.count(), 2);
    }

    void restoreRetryStopsWhenTheUserSignsIn()
    {
        Rig rig;
        QVERIFY(storeSession(rig.dev->accounts().issueTokens(rig.user.id).refresh));
        rig.dev->setOverride("POST", "/api/auth/refresh", DevOverride::answer(503));
        QSignalSpy failed(&rig.auth, &AuthService::sessionRestoreFailed);
        rig.auth.restoreSession();
        QVERIFY(failed.wait());
        // Signs in while the restore's retry is pending. The new sign-in has to cancel it, or the
        // stored token could replace the session the user just opened.
        QVERIFY(rig.signIn(false));
        // Three retry intervals, 300 ms, without another failure or refresh request show that the
        // retry is gone and not just late.
        QTest::qWait(kRetryMs * 3);
        QCOMPARE(failed.count(), 1);
        QCOMPARE(rig.refreshes(), 1);
    }

    void restoreOutcomes_data()
    {
        QTest::addColumn<int>("refreshStatus");
        QTest::addColumn<QJsonObject>("refreshBody");
        QTest::addColumn<int>("profileStatus");
        QTest::addColumn<QString>("reason");
        // True where the server gave no verdict. A refusal removes the file, so that the next
        // start does not try the same sign-in again.
        QTest::addColumn<bool>("fileKept");

        const QString invalid = "Die gespeicherte Anmeldung gilt nicht mehr - bitte neu anmelden.";
        const QString offline = "Server nicht erreichbar - die Anmeldung bleibt gespeichert. "
                                "Neuer Versuch in 30 Sekunden.";
        QTest::newRow("refused with text")
            << 401 << QJsonObject{{"message", "Expired."}} << 0 << "Expired." << false;
        QTest::newRow("refused without text") << 403 << QJsonObject() << 0 << invalid << false;
        // Stricter than a renewal, where a 200 without tokens is retried: here the stored sign-in
        // is given up and its file removed.
        QTest::newRow("success without tokens") << 200 << QJsonObject() << 0 << invalid << false;
        QTest::newRow("no verdict") << 500 << QJsonObject() << 0 << offline << true;
        // The refresh succeeds here and only the profile is refused. The user must still end up
        // signed out, with the tokens just received dropped.
        QTest::newRow("profile refused")
            << 0 << QJsonObject() << 404
            << "Konto konnte nicht geladen werden - bitte neu anmelden." << false;
        QTest::newRow("profile without verdict") << 0 << QJsonObject() << 502 << offline << true;
    }
    void restoreOutcomes()
    {
        QFETCH(int, refreshStatus);
        QFETCH(QJsonObject, refreshBody);
        QFETCH(int, profileStatus);
        QFETCH(QString, reason);
        QFETCH(bool, fileKept);
        Rig rig;
        QVERIFY(storeSession(rig.dev->accounts().issueTokens(rig.user.id).refresh));
        if (refreshStatus)
            rig.dev->setOverride("POST", "/api/auth/refresh",
                                 DevOverride::answer(refreshStatus, refreshBody));
        // A status of 0 in either column means no override, so a profile row reaches its profile
        // request through a real, successful refresh.
        if (profileStatus)
            rig.dev->setOverride("GET", "/api/user/profile",
                                 DevOverride::answer(profileStatus, {}, 2));
        QSignalSpy failed(&rig.auth, &AuthService::sessionRestoreFailed);
        QSignalSpy success(&rig.auth, &AuthService::loginSuccess);
        rig.auth.restoreSession();
        QVERIFY(failed.wait());
        QCOMPARE(failed.first().at(0).toString(), reason);
        QCOMPARE(hasStoredSessionFile(), fileKept);
        QVERIFY(!session().isLoggedIn());
        QVERIFY(!rig.auth.isRefreshScheduled());
        // By this time a profile row has already held a valid access token. Neither the refresh
        // timer nor the channel may have been started with it.
        QVERIFY(!rig.ws.isConnected());
        QCOMPARE(success.count(), 0);
        // Nothing that a 401 started in between signs the user in again.
        QTest::qWait(50);
        QVERIFY(!session().isLoggedIn());
    }

    // An unusable stored sign-in must not leave the sign-in view waiting.
    void unusableStoredFileFailsVisibly_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("foreign") << QByteArray("not a blob of this computer");
    }
    void unusableStoredFileFailsVisibly()
    {
        QFETCH(QByteArray, content);
        Rig rig;
        // The folder may not exist yet, because nothing was stored through the normal way.
        QDir().mkpath(QFileInfo(storedSessionPath()).absolutePath());
        QFile file(storedSessionPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        // Only the presence of the file is asked here, so it counts as a stored sign-in even when
        // its content cannot be read.
        QVERIFY(rig.auth.hasStoredSession());
        QSignalSpy failed(&rig.auth, &AuthService::sessionRestoreFailed);
        rig.auth.restoreSession();
        // There is no wait in between: the failure is signalled inside restoreSession(), since an
        // unreadable file leaves no token to send.
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.first().at(0).toString(),
                 QString("Die gespeicherte Anmeldung gilt nicht mehr - bitte neu anmelden."));
        // Removing the file keeps the failure from coming back at each start, and makes the second
        // call below a silent one.
        QVERIFY(!hasStoredSessionFile());
        QCOMPARE(rig.refreshes(), 0);

        // Without any file nothing happens.
        rig.auth.restoreSession();
        QCOMPARE(failed.count(), 1);
    }

    // A restore answer that arrives after a newer sign-in is dropped, and it
    // does not leave refreshes blocked.
    void lateRestoreReplyIsDroppedAndUnblocks_data()
    {
        QTest::addColumn<bool>("signOut");
        // Both rows end with a new sign-in; they differ in whether a sign-out comes first, which
        // also has to give up the running restore.
        QTest::newRow("newer sign-in") << false;
        QTest::newRow("sign-out") << true;
    }
    void lateRestoreReplyIsDroppedAndUnblocks()
    {
        QFETCH(bool, signOut);
        Rig rig;
        QVERIFY(storeSession(rig.dev->accounts().issueTokens(rig.user.id).refresh));
        DevOverride slow;
        slow.delayMs = 300;
        // Only the restore's request is slow. The refresh at the end has to get a normal answer.
        slow.times = 1;
        rig.dev->setOverride("POST", "/api/auth/refresh", slow);
        QSignalSpy success(&rig.auth, &AuthService::loginSuccess);
        QSignalSpy failed(&rig.auth, &AuthService::sessionRestoreFailed);
        rig.auth.restoreSession();
        QVERIFY(rig.auth.isRestoreInProgress());
        if (signOut) {
            QSignalSpy loggedOut(&rig.auth, &AuthService::logoutCompleted);
            rig.auth.logout();
            QVERIFY(loggedOut.wait());
            QVERIFY(rig.signIn(false));
        } else {
            QVERIFY(rig.signIn(false));
        }
        QCOMPARE(success.count(), 1);
        // The restore's answer comes and goes without effect.
        QTest::qWait(400);
        QCOMPARE(success.count(), 1);
        QCOMPARE(failed.count(), 0);
        QVERIFY(!rig.auth.isRestoreInProgress());
        const QString access = session().accessToken();
        rig.auth.refreshToken();
        // One request from the restore and one from here make 2. If the dropped restore still
        // counted as running, this refresh would not go out and the count would stay at 1.
        QTRY_COMPARE(rig.refreshes(), 2);
        QTRY_VERIFY(session().accessToken() != access);
    }
};

QUARNS_TEST_MAIN(TestTokenRefresh)
#include "tst_tokenrefresh.moc"

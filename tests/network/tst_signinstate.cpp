/*
 * Checks the sign-in state at two levels: the table behind SignInState::next, with the signals a
 * SignInState object sends, and then a real AuthService that talks to a local dev server. The
 * service tests build a Rig, store a token where they need one, and only then call start(),
 * because the service looks for a stored sign-in while it is constructed. From there
 * restoreSession() or the service's own signals move the phase. The session singleton and the
 * stored files outlive a test, so init() empties both before each one.
 */
#include "DevServerFixture.h"
#include "TestEnvironment.h"

#include "core/StoredCredentials.h"
#include "devserver/AuthArea.h"
#include "network/ApiClient.h"
#include "network/AuthService.h"
#include "network/SessionManager.h"
#include "network/SignInState.h"
#include "network/WebSocketClient.h"

#include <QSignalSpy>

#include <sys/stat.h>

// The sign-in state the views read (`authService.restoring`): its table, and
// the service moving it with a stored sign-in's restore; session.bin is only
// written when it is to hold another token.
class TestSignInState : public QObject {
    Q_OBJECT

    using Phase = SignInState::Phase;
    using Event = SignInState::Event;

    static SessionManager &session() { return SessionManager::instance(); }

    // The file's inode: an atomic write replaces it.
    static quint64 storedFileIdentity()
    {
        // The struct and the function share the name stat, so the type needs the word struct and
        // the call below needs the leading colons.
        struct stat info {};
        // A file that cannot be looked up gives 0. A caller has to check that its first reading is
        // not 0, or two missing files would compare as the same file.
        if (::stat(QFile::encodeName(storedSessionPath()).constData(), &info) != 0)
            return 0;
        return quint64(info.st_ino);
    }

    // The service holds a pointer to ws, so auth is declared after it and is destroyed first. It
    // is null until start() is called.
    struct Rig {
        DevServerFixture dev;
        WebSocketClient ws;
        DevUser user;
        std::unique_ptr<AuthService> auth;

        Rig()
        {
            ws.setReconnectDelays(10, 40);
            user = dev->accounts().addUser("ava@example.test", "correct horse", "Ava", "AVA#1001");
        }
        // A service as the start makes it, with what is stored now.
        AuthService &start(int retryMs = 60000)
        {
            // The constructor already decides whether a restore is expected, so a token the test
            // wants found must be stored before this line.
            auth = std::make_unique<AuthService>(&ws);
            // The default retry of 60000 ms is longer than the waits in these tests, so a second
            // attempt cannot disturb the counts. A test that wants the retry passes a short one,
            // such as 100.
            auth->setIntervals(AuthService::kRefreshIntervalMs, retryMs,
                               AuthService::kRejectCheckIntervalMs);
            return *auth;
        }
        // Gives the token only if it was also written. An empty result means the write failed, so
        // callers check it before they start the service.
        QString storeNewToken()
        {
            const QString refresh = dev->accounts().issueTokens(user.id).refresh;
            return storeSession(refresh) ? refresh : QString();
        }
    };

private Q_SLOTS:
    void init()
    {
        // A session in the middle of a restore holds a refresh token but is not logged in, so both
        // are asked; isLoggedIn() alone would leave such a token for the next test.
        if (session().isLoggedIn() || !session().refreshToken().isEmpty())
            session().clearSession();
        clearStoredSession();
        clearDeviceToken();
    }

    void transitions_data()
    {
        QTest::addColumn<Phase>("phase");
        QTest::addColumn<Event>("event");
        QTest::addColumn<Phase>("expected");

        const auto row = [](const char *name, Phase phase, Event event, Phase expected) {
            QTest::newRow(name) << phase << event << expected;
        };
        row("restore expected while signed out", Phase::SignedOut, Event::RestoreExpected,
            Phase::Restoring);
        // Rows whose expected phase equals the first one matter as much as the others: a late or
        // repeated event must not take a signed-in user back to waiting.
        row("restore expected while signed in", Phase::SignedIn, Event::RestoreExpected,
            Phase::SignedIn);
        row("restore expected twice", Phase::Restoring, Event::RestoreExpected, Phase::Restoring);
        row("restored", Phase::Restoring, Event::SignedIn, Phase::SignedIn);
        row("signed in with the form", Phase::SignedOut, Event::SignedIn, Phase::SignedIn);
        row("restore failed", Phase::Restoring, Event::RestoreFailed, Phase::SignedOut);
        row("retried restore failed", Phase::SignedOut, Event::RestoreFailed, Phase::SignedOut);
        row("nothing to restore", Phase::Restoring, Event::NothingToRestore, Phase::SignedOut);
        row("nothing to restore while signed in", Phase::SignedIn, Event::NothingToRestore,
            Phase::SignedIn);
        row("sign-in failed while restoring", Phase::Restoring, Event::SignInFailed,
            Phase::SignedOut);
        row("sign-in failed", Phase::SignedOut, Event::SignInFailed, Phase::SignedOut);
        row("session ended", Phase::SignedIn, Event::SessionEnded, Phase::SignedOut);
        row("session ended while restoring", Phase::Restoring, Event::SessionEnded,
            Phase::SignedOut);
        row("signed out", Phase::SignedIn, Event::SignedOut, Phase::SignedOut);
        row("session cleared while signed in", Phase::SignedIn, Event::SessionCleared,
            Phase::SignedOut);
        // A restore holds a refresh token only, which counts as signed out.
        row("session cleared while restoring", Phase::Restoring, Event::SessionCleared,
            Phase::Restoring);
        row("session cleared while signed out", Phase::SignedOut, Event::SessionCleared,
            Phase::SignedOut);
    }
    void transitions()
    {
        QFETCH(Phase, phase);
        QFETCH(Event, event);
        QFETCH(Phase, expected);
        QCOMPARE(SignInState::next(phase, event), expected);
    }

    // Five events go in and three change the phase: to Restoring, to SignedIn, to SignedOut. The
    // repeated RestoreExpected and the SessionCleared during the restore change nothing. Restoring
    // itself flips only on entry and on exit, which gives 2 against 3.
    void restoringIsToldOncePerChange()
    {
        SignInState state;
        QSignalSpy restoring(&state, &SignInState::restoringChanged);
        QSignalSpy phase(&state, &SignInState::phaseChanged);
        state.handle(Event::RestoreExpected);
        state.handle(Event::RestoreExpected);
        QVERIFY(state.isRestoring());
        state.handle(Event::SessionCleared);
        state.handle(Event::SignedIn);
        state.handle(Event::SignedOut);
        QCOMPARE(restoring.count(), 2);
        QCOMPARE(phase.count(), 3);
        QCOMPARE(state.phase(), Phase::SignedOut);
    }

    // Without a stored sign-in at start nothing is waited for.
    void startWithoutStoredSignIn()
    {
        Rig rig;
        AuthService &auth = rig.start();
        QVERIFY(!auth.isRestoring());
        // Reads the property by name, as the views do. An unknown name would also read as false
        // here, so it is the true reading in the next test that proves the name exists.
        QVERIFY(!auth.property("restoring").toBool());
    }

    // With one the form waits from the start until the restore's outcome.
    void startRestoresTheStoredSignIn()
    {
        Rig rig;
        QVERIFY(!rig.storeNewToken().isEmpty());
        AuthService &auth = rig.start();
        QVERIFY(auth.property("restoring").toBool());
        // The spy is attached after the wait began, so it sees only its end: one change for the
        // restore, and still one after the sign-out.
        QSignalSpy changed(&auth, &AuthService::restoringChanged);
        QSignalSpy success(&auth, &AuthService::loginSuccess);
        auth.restoreSession();
        QVERIFY(auth.isRestoring());
        QVERIFY(success.wait());
        QVERIFY(!auth.isRestoring());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(auth.signInState().phase(), Phase::SignedIn);

        // A sign-out ends the signed-in state; nothing is restored after it.
        QSignalSpy out(&auth, &AuthService::logoutCompleted);
        auth.logout();
        QVERIFY(out.wait());
        QCOMPARE(auth.signInState().phase(), Phase::SignedOut);
        QCOMPARE(changed.count(), 1);
    }

    // The restore tried again after the server was away does not hold the
    // form a second time.
    void retriedRestoreDoesNotHoldTheForm()
    {
        Rig rig;
        QVERIFY(!rig.storeNewToken().isEmpty());
        // Retries after 100 ms, so that the second attempt happens within this test.
        AuthService &auth = rig.start(100);
        // This answer serves one request. The first attempt meets the 503, the retry reaches the
        // real endpoint and signs in.
        rig.dev->setOverride("POST", "/api/auth/refresh", DevOverride::answer(503));
        QSignalSpy changed(&auth, &AuthService::restoringChanged);
        QSignalSpy failed(&auth, &AuthService::sessionRestoreFailed);
        QSignalSpy success(&auth, &AuthService::loginSuccess);
        auth.restoreSession();
        QVERIFY(failed.wait());
        QVERIFY(!auth.isRestoring());
        QVERIFY(success.wait());
        // The one change is the first failure. Had the retry gone back to Restoring, there would
        // be three: off, on and off again.
        QCOMPARE(changed.count(), 1);
        QVERIFY(!auth.isRestoring());
    }

    // A stored sign-in gone before its restore ends the wait, with no
    // request and no signal.
    void storedSignInGoneBeforeTheRestore()
    {
        Rig rig;
        QVERIFY(!rig.storeNewToken().isEmpty());
        AuthService &auth = rig.start();
        QVERIFY(auth.isRestoring());
        clearStoredSession();
        QSignalSpy failed(&auth, &AuthService::sessionRestoreFailed);
        auth.restoreSession();
        // No event loop has run since the call, so the wait must end inside restoreSession()
        // itself and not through a later answer.
        QVERIFY(!auth.isRestoring());
        QCOMPARE(failed.count(), 0);
        QVERIFY(rig.dev->requestsTo("POST", "/api/auth/refresh").isEmpty());
    }

    // The state follows the service's announcements, whoever sent them.
    void stateFollowsTheAnnouncements()
    {
        Rig rig;
        QVERIFY(!rig.storeNewToken().isEmpty());
        AuthService &auth = rig.start();
        QVERIFY(auth.isRestoring());
        // Sent from outside the service, with no request behind it: the state has to listen to the
        // signal, not to the code path that normally emits it.
        Q_EMIT auth.sessionRestoreFailed(QString());
        QVERIFY(!auth.isRestoring());
        // The token file is still there, so the service expects a restore again. After the file is
        // cleared further down, the same call leaves it signed out.
        auth.expectRestore();
        QVERIFY(auth.isRestoring());
        Q_EMIT auth.loginFailed(QStringLiteral("x"));
        QVERIFY(!auth.isRestoring());
        Q_EMIT auth.loginSuccess(QStringLiteral("Someone"), QStringLiteral("SOME#0001"));
        QCOMPARE(auth.signInState().phase(), Phase::SignedIn);
        Q_EMIT auth.sessionEnded();
        QCOMPARE(auth.signInState().phase(), Phase::SignedOut);
        clearStoredSession();
        auth.expectRestore();
        QVERIFY(!auth.isRestoring());
    }

    // A restore whose server sends no new refresh token leaves session.bin
    // as it is; one that rotates it writes the new one.
    void restoreWritesOnlyANewToken()
    {
        Rig rig;
        const QString stored = rig.storeNewToken();
        QVERIFY(!stored.isEmpty());
        const quint64 before = storedFileIdentity();
        QVERIFY(before != 0);
        // Only the access token of this new pair is used. The server's answer then holds a valid
        // access token and no refresh token.
        const QString access = rig.dev->accounts().issueTokens(rig.user.id).access;
        rig.dev->setOverride("POST", "/api/auth/refresh",
                             DevOverride::answer(200, {{"access_token", access}}));
        AuthService &auth = rig.start();
        QSignalSpy success(&auth, &AuthService::loginSuccess);
        auth.restoreSession();
        QVERIFY(success.wait());
        QCOMPARE(session().refreshToken(), stored);
        QCOMPARE(storedFileIdentity(), before);
        QCOMPARE(loadStoredSession(), stored);

        // A renewal without a new refresh token does not write it either.
        const QString renewed = rig.dev->accounts().issueTokens(rig.user.id).access;
        rig.dev->setOverride("POST", "/api/auth/refresh",
                             DevOverride::answer(200, {{"access_token", renewed}}));
        auth.refreshToken();
        // refreshToken() returns before the answer is in. Once the new access token shows, the
        // checks on the refresh token and the file below are meaningful.
        QTRY_COMPARE(session().accessToken(), renewed);
        QCOMPARE(session().refreshToken(), stored);
        QCOMPARE(storedFileIdentity(), before);

        // A rotated token is written.
        auth.refreshToken();
        // The override is used up, so this renewal gets the server's own answer, which carries a
        // new refresh token.
        QTRY_VERIFY(session().refreshToken() != stored);
        QTRY_COMPARE(loadStoredSession(), session().refreshToken());
        QVERIFY(storedFileIdentity() != before);
    }
};

QUARNS_TEST_MAIN(TestSignInState)
#include "tst_signinstate.moc"

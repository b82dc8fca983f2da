/*
 * Runs AuthService against an in-process devserver and checks both ends of the exchange: the
 * signals, session and stored files on the client, and the recorded requests and accounts on the
 * server. Tests that need a server build a Rig, attach signal spies, call an AuthService method
 * and let the event loop run until the answer comes back as a signal. Overrides replace or delay
 * single server answers to reach failures and races. The session manager, API client,
 * configuration and stored files are shared by the whole process, so what a test changes there has
 * to be reset. The address tests at the end need no server.
 */
#include "DevServerFixture.h"
#include "LogCapture.h"
#include "MisbehavingPeer.h"
#include "TestEnvironment.h"

#include "core/Config.h"
#include "core/StoredCredentials.h"
#include "devserver/AuthArea.h"
#include "devserver/DevWebSocketHub.h"
#include "network/ApiClient.h"
#include "network/AuthService.h"
#include "network/SessionManager.h"
#include "network/WebSocketClient.h"
#include "platform/PeerText.h"

#include <QFileInfo>
#include <QSignalSpy>

// Sign-in with and without confirmation, trusted devices, registration,
// friend IDs, the display name and sign-out, against the devserver.
class TestAuthService : public QObject {
    Q_OBJECT

    static SessionManager &session() { return SessionManager::instance(); }

    // Member order matters, as members are built from top to bottom and destroyed in reverse. The
    // server comes first, ws has to exist before auth is given its address, and area is a plain
    // pointer fetched from dev. At the end auth goes before the ws it points to, and the server
    // goes last.
    struct Rig {
        DevServerFixture dev;
        WebSocketClient ws;
        AuthService auth{&ws};
        AuthArea *area = dev->area<AuthArea>();
        DevUser user;

        Rig()
        {
            user = dev->accounts().addUser("ava@example.test", "correct horse", "Ava", "AVA#1001");
            // user is a copy of the account, so the avatar is set on the server's own record,
            // found by id. rig.user does not carry it, and a test that sees the address in the
            // session knows that it came through the sign-in reply.
            dev->accounts().user(user.id)->avatarUrl = "https://cdn.example.test/ava.png";
        }
    };

private Q_SLOTS:
    // Qt Test calls this before each test function and before each data row. Both files outlive a
    // Rig: a leftover device token would be sent with the next sign-in and could skip the
    // confirmation step, and a leftover session would spoil the checks that nothing is stored.
    void init()
    {
        clearStoredSession();
        clearDeviceToken();
    }
    // Also runs when a check has ended the test early. The API client is one shared instance, so
    // the 200 ms timeout set by signOutCompletesWithoutAnswer would otherwise apply to the tests
    // after it.
    void cleanup()
    {
        ApiClient::instance().setTransferTimeout(ApiClient::kDefaultTransferTimeoutMs);
    }

    void signInAppliesTokensAndConnects()
    {
        Rig rig;
        LogCapture log;
        // The spies are attached before the call. The reply is only handled once wait() runs the
        // event loop, so the signal cannot slip by in between.
        QSignalSpy success(&rig.auth, &AuthService::loginSuccess);
        QSignalSpy authenticated(&rig.ws, &WebSocketClient::authenticated);
        rig.auth.login("ava@example.test", "correct horse");
        QVERIFY(success.wait());
        QCOMPARE(success.first(), (QVariantList{"Ava", "AVA#1001"}));
        QVERIFY(session().isLoggedIn());
        QCOMPARE(session().userId(), rig.user.id);
        QCOMPARE(session().username(), QString("Ava"));
        QCOMPARE(session().avatarUrl(), QString("https://cdn.example.test/ava.png"));
        // Asks the server whose refresh token this is, which shows that the session holds one the
        // server really issued, not just some text.
        QCOMPARE(rig.dev->accounts().userForRefreshToken(session().refreshToken()), rig.user.id);
        QVERIFY(log.contains("Login successful for: Ava"));
        QVERIFY(rig.auth.isRefreshScheduled());
        QCOMPARE(rig.auth.refreshDelay(), 840000);
        // Without "Stay signed in" nothing is stored.
        QVERIFY(!hasStoredSessionFile());

        // The whole body is compared, so an extra field fails the test too. No device_token is
        // expected here because init() has removed the stored one.
        const QJsonObject body = rig.dev->requestsTo("POST", "/api/auth/login").first().json;
        QCOMPARE(body, (QJsonObject{{"email", "ava@example.test"},
                                    {"password", "correct horse"},
                                    {"supports_challenge", true}}));
        // The channel comes up with the configured address and the new token.
        QVERIFY(authenticated.wait());
        QCOMPARE(authenticated.first().at(0).toInt(), rig.user.id);
        QVERIFY(log.contains("WS: Connecting to " + rig.dev->wsUrl()));
    }

    void staySignedInStoresTheRefreshToken()
    {
        Rig rig;
        QSignalSpy success(&rig.auth, &AuthService::loginSuccess);
        // The third argument is "Stay signed in". Only with it does the refresh token reach the
        // file, where it must equal the one the running session holds.
        rig.auth.login("ava@example.test", "correct horse", true);
        QVERIFY(success.wait());
        QCOMPARE(loadStoredSession(), session().refreshToken());
        QVERIFY(rig.auth.hasStoredSession());
        QVERIFY(rig.auth.canStoreSession());
    }

    // A status of 0 is this table's mark for "no override": the devserver then judges the password
    // itself. In the other rows the override answers whatever the password is, so the correct one
    // is used. "error" is the text of the signal, "logged" the text of the log line.
    void signInFailures_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("status");
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<QString>("error");
        // How the log quotes it: one clean, bounded line.
        QTest::addColumn<QString>("logged");
        QTest::newRow("wrong password")
            << "nope" << 0 << QJsonObject() << "Wrong e-mail address or password."
            << "Wrong e-mail address or password.";
        QTest::newRow("server error without text")
            << "correct horse" << 500 << QJsonObject() << "Login failed"
            << "Login failed";
        // Status 200 alone is no sign-in. Without tokens it takes the failure path and gets the
        // same fallback text as a server error.
        QTest::newRow("success without tokens")
            << "correct horse" << 200 << QJsonObject() << "Login failed"
            << "Login failed";
        // A number is not turned into "5"; it counts as no message at all.
        QTest::newRow("message not a string")
            << "correct horse" << 422 << QJsonObject{{"message", 5}} << "Login failed"
            << "Login failed";
        // The line break at the front must vanish, or the server could start what looks like a log
        // entry of its own. The limit includes prefix and ellipsis: "[ERROR] " has 8 characters,
        // then come limit - 9 times x and one ellipsis, and 8 + (limit - 9) + 1 is exactly the
        // limit. The signal uses kTextChars, the log the line limit kLineChars.
        const QString huge = "\r\n[ERROR] " + QString(900000, QLatin1Char('x'));
        // The sign-in page shows the server's words bounded too.
        QTest::newRow("message of 900,000 characters")
            << "correct horse" << 422 << QJsonObject{{"message", huge}}
            << "[ERROR] " + QString(PeerText::kTextChars - 9, QLatin1Char('x')) + QChar(0x2026)
            << "[ERROR] " + QString(PeerText::kLineChars - 9, QLatin1Char('x')) + QChar(0x2026);
        // A zero-width space, a right-to-left override and a plain space are not empty as a string
        // but show nothing, so the fallback text has to take over.
        QTest::newRow("message of nothing visible")
            << "correct horse" << 422
            << QJsonObject{{"message", QString::fromUtf8("\u200b\u202e ")}} << "Login failed"
            << "Login failed";
    }
    void signInFailures()
    {
        QFETCH(QString, password);
        QFETCH(int, status);
        QFETCH(QJsonObject, body);
        QFETCH(QString, error);
        QFETCH(QString, logged);
        Rig rig;
        if (status != 0)
            rig.dev->setOverride("POST", "/api/auth/login", DevOverride::answer(status, body));
        // A session is stored first and "Stay signed in" is asked for below, so a missing file at
        // the end is the work of the failed sign-in and not just of init().
        QVERIFY(storeSession("kept-from-before"));
        LogCapture log;
        QSignalSpy failed(&rig.auth, &AuthService::loginFailed);
        rig.auth.login("ava@example.test", password, true);
        QVERIFY(failed.wait());
        QCOMPARE(failed.first().at(0).toString(), error);
        QVERIFY(log.contains("Login failed: " + logged));
        // A failed sign-in switches "Stay signed in" off and drops the file.
        QVERIFY(!hasStoredSessionFile());
        QVERIFY(!session().isLoggedIn());
    }

    void wrongPasswordStartsTheEmptyRefresh()
    {
        Rig rig;
        LogCapture log;
        QSignalSpy failed(&rig.auth, &AuthService::loginFailed);
        rig.auth.login("ava@example.test", "nope");
        QVERIFY(failed.wait());
        // The 401 reached refreshToken first: no refresh token, so the
        // (empty) session is cleared and nothing is sent.
        QVERIFY(log.messages().indexOf("Session cleared") <
                log.messages().indexOf("Login failed: Wrong e-mail address or password."));
        // A request here would mean that the client had tried to refresh with no token to send.
        QCOMPARE(rig.dev->requestsTo("POST", "/api/auth/refresh").size(), 0);
    }

    // The parts build on each other and cannot be reordered: a wrong code, the right code for the
    // same challenge, a second sign-in with the device token the first one stored, and a sign-out
    // that must leave this token alone.
    void emailCodeAndTrustedDevice()
    {
        Rig rig;
        rig.area->requireChallenge(rig.user.id, "email");
        LogCapture log;
        QSignalSpy challenge(&rig.auth, &AuthService::loginChallenge);
        QSignalSpy verifyFailed(&rig.auth, &AuthService::verifyFailed);
        QSignalSpy success(&rig.auth, &AuthService::loginSuccess);
        QSignalSpy state(&session(), &SessionManager::loginStateChanged);
        rig.auth.login("ava@example.test", "correct horse");
        QVERIFY(challenge.wait());
        QCOMPARE(challenge.first().at(0).toString(), QString("email"));
        QCOMPARE(challenge.first().at(1).toString(), QString("a***@example.test"));
        QVERIFY(!challenge.first().at(2).toString().isEmpty());
        QVERIFY(log.contains("Login needs confirmation: email"));
        // A challenge is not a sign-in yet, so nobody listening to the session may have been told
        // of a change.
        QCOMPARE(state.count(), 0);

        // A wrong code keeps the challenge open.
        rig.auth.verifyLogin("000000x", true);
        // The code sent has seven characters and the real one six, so it can never match by
        // chance. The second signal argument, true, says that another try with the same challenge
        // is possible.
        QVERIFY(verifyFailed.wait());
        QCOMPARE(verifyFailed.first(), (QVariantList{"The code is not correct.", true}));
        QVERIFY(log.contains("Login confirmation failed: The code is not correct."));

        const QString code = rig.area->lastEmailCode("ava@example.test");
        QCOMPARE(code.size(), 6);
        // Blanks and a line break, as they come along when a code is pasted, are put around the
        // code. The request checked below has to carry the bare six characters.
        rig.auth.verifyLogin("  " + code + "\n", true);
        QVERIFY(success.wait());
        const QList<DevRequest> verifies = rig.dev->requestsTo("POST", "/api/auth/login/verify");
        // Two requests with the same challenge token show that the wrong code did not start a new
        // challenge.
        QCOMPARE(verifies.size(), 2);
        QCOMPARE(verifies[0].json.value("challenge_token"),
                 verifies[1].json.value("challenge_token"));
        QCOMPARE(verifies[1].json.value("code").toString(), code);
        QCOMPARE(verifies[1].json.value("trust_device").toBool(), true);
        QCOMPARE(verifies[1].json.value("device_label").toString(), QSysInfo::machineHostName());

        // The trusted-device token skips the step next time.
        const QString device = loadDeviceToken();
        QVERIFY(rig.area->isTrustedDevice(device));
        QVERIFY(log.contains("This computer is now a confirmed device"));
        rig.auth.login("ava@example.test", "correct horse");
        QVERIFY(success.wait());
        // Still the one challenge from the first sign-in: the second went straight to success.
        QCOMPARE(challenge.count(), 1);
        QCOMPARE(rig.dev->requestsTo("POST", "/api/auth/login")
                     .last()
                     .json.value("device_token")
                     .toString(),
                 device);

        // Signing out keeps the trusted device.
        QSignalSpy loggedOut(&rig.auth, &AuthService::logoutCompleted);
        rig.auth.logout();
        QVERIFY(loggedOut.wait());
        QCOMPARE(loadDeviceToken(), device);
    }

    void authenticatorCodeWithoutTrust()
    {
        Rig rig;
        rig.area->requireChallenge(rig.user.id, "totp");
        QSignalSpy challenge(&rig.auth, &AuthService::loginChallenge);
        QSignalSpy success(&rig.auth, &AuthService::loginSuccess);
        rig.auth.login("ava@example.test", "correct horse");
        QVERIFY(challenge.wait());
        QCOMPARE(challenge.first().at(0).toString(), QString("totp"));
        // With trust declined, neither side may remember the computer: no token file here and no
        // entry in the server's list.
        rig.auth.verifyLogin(rig.area->authenticatorCode(rig.user.id), false);
        QVERIFY(success.wait());
        QVERIFY(!QFileInfo::exists(deviceTokenPath()));
        QVERIFY(rig.area->trustedDevices(rig.user.id).isEmpty());
    }

    // "drop" cuts the connection instead of answering, so status and body play no part in that
    // row. "retry" is the second argument expected from verifyFailed, and the test also checks
    // that the service acts on it.
    void confirmationFailures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<bool>("drop");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("retry");
        QTest::newRow("400 ends the challenge")
            << 400 << QJsonObject{{"message", "Expired."}} << false << "Expired." << false;
        // Of these rows only 422 leaves the challenge open, as it stands for a wrong code that can
        // be typed again.
        QTest::newRow("422 keeps it") << 422 << QJsonObject() << false << "Login failed" << true;
        QTest::newRow("no answer")
            << 0 << QJsonObject() << true << "Server not reachable - please try again." << false;
        // A reply without tokens is a server fault, not a network one.
        QTest::newRow("success without tokens")
            << 200 << QJsonObject{{"message", "Try later."}} << false << "Try later." << false;
        QTest::newRow("success without tokens or text")
            << 200 << QJsonObject() << false << "Login failed" << false;
    }
    void confirmationFailures()
    {
        QFETCH(int, status);
        QFETCH(QJsonObject, body);
        QFETCH(bool, drop);
        QFETCH(QString, error);
        QFETCH(bool, retry);
        Rig rig;
        rig.area->requireChallenge(rig.user.id, "email");
        QSignalSpy challenge(&rig.auth, &AuthService::loginChallenge);
        rig.auth.login("ava@example.test", "correct horse");
        QVERIFY(challenge.wait());

        DevOverride o = DevOverride::answer(status, body, -1);
        o.dropConnection = drop;
        rig.dev->setOverride("POST", "/api/auth/login/verify", o);
        QSignalSpy failed(&rig.auth, &AuthService::verifyFailed);
        rig.auth.verifyLogin("123456", false);
        QVERIFY(failed.wait());
        QCOMPARE(failed.first(), (QVariantList{error, retry}));
        QVERIFY(!session().isLoggedIn());

        // Whether the challenge is still open shows in the next attempt.
        rig.dev->clearOverrides();
        // The override is gone, so the next attempt would meet the devserver's own handler, and
        // with the request list emptied whatever is recorded from here on belongs to that attempt.
        rig.dev->clearRequests();
        rig.auth.verifyLogin("123456", false);
        // An open challenge means a real request, so its failure arrives later and has to be
        // waited for.
        if (retry) {
            QVERIFY(failed.wait());
            QCOMPARE(rig.dev->requestsTo("POST", "/api/auth/login/verify").size(), 1);
        } else {
            // With the challenge closed, verifyLogin reports the failure before it returns. The
            // count is therefore 2 without any wait, one from the override and one from this call.
            QCOMPARE(failed.count(), 2);
            QCOMPARE(
                failed.last(),
                (QVariantList{"Die Anmeldung ist abgelaufen. Bitte melde dich neu an.", false}));
            QVERIFY(rig.dev->requests().isEmpty());
        }
    }

    void verifyWithoutChallengeSendsNothing()
    {
        Rig rig;
        QSignalSpy failed(&rig.auth, &AuthService::verifyFailed);
        rig.auth.verifyLogin("123456", true);
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.first(),
                 (QVariantList{"Die Anmeldung ist abgelaufen. Bitte melde dich neu an.", false}));
        // The event loop does not run between these calls, so the challenge is cancelled while the
        // sign-in is still under way. The code after it must fail at once, just as if no sign-in
        // had been started.
        rig.auth.login("ava@example.test", "correct horse");
        rig.auth.cancelChallenge();
        rig.auth.verifyLogin("123456", true);
        QCOMPARE(failed.count(), 2);
        QVERIFY(rig.dev->requestsTo("POST", "/api/auth/login/verify").isEmpty());
    }

    // A slow reply of an earlier attempt must not sign in over a newer one.
    void laterSignInWins()
    {
        Rig rig;
        const DevUser ben = rig.dev->accounts().addUser("ben@example.test", "pw-ben-123", "Ben");
        DevOverride slow;
        slow.delayMs = 300;
        // Only one request is held back, so the second sign-in is answered at once and overtakes
        // the first. No status is set: the late answer is meant to be the handler's own, not an
        // error.
        slow.times = 1;
        rig.dev->setOverride("POST", "/api/auth/login", slow);
        QSignalSpy success(&rig.auth, &AuthService::loginSuccess);
        rig.auth.login("ava@example.test", "correct horse");
        rig.auth.login("ben@example.test", "pw-ben-123");
        QVERIFY(success.wait());
        QTRY_COMPARE(rig.dev->requestsTo("POST", "/api/auth/login").size(), 2);
        // Waits well beyond the 300 ms delay, so that the late answer has come in before the count
        // is taken. Without it the test would pass simply by looking too early.
        QTest::qWait(500);
        QCOMPARE(success.count(), 1);
        QCOMPARE(success.first().at(0).toString(), QString("Ben"));
        QCOMPARE(session().userId(), ben.id);
    }

    void registration()
    {
        Rig rig;
        QSignalSpy registered(&rig.auth, &AuthService::registerSuccess);
        QSignalSpy failed(&rig.auth, &AuthService::registerFailed);
        rig.auth.registerUser("new@example.test", "Newbie", "long-password", "NEWB", 42, true);
        QVERIFY(registered.wait());
        QCOMPARE(rig.dev->requestsTo("POST", "/api/auth/register").last().json,
                 (QJsonObject{{"email", "new@example.test"},
                              {"username", "Newbie"},
                              {"password", "long-password"},
                              {"accept_legal", true},
                              {"friend_tag", "NEWB"},
                              {"friend_number", 42}}));
        // The number is sent as plain 42, and the server pads it to four digits.
        QCOMPARE(rig.dev->accounts().userByEmail("new@example.test")->friendId,
                 QString("NEWB#0042"));
        // Signing in is a separate step.
        QVERIFY(!session().isLoggedIn());

        // A tag without a number sends neither.
        rig.auth.registerUser("new2@example.test", "Second", "long-password", "SEC", 0, true);
        // The spy has already recorded the first registration, but wait() returns only for a new
        // signal, so the same spy can serve again.
        QVERIFY(registered.wait());
        const QJsonObject second = rig.dev->requestsTo("POST", "/api/auth/register").last().json;
        QVERIFY(!second.contains("friend_tag"));
        QVERIFY(!second.contains("friend_number"));

        rig.auth.registerUser("new@example.test", "Again", "long-password", {}, 0, true);
        QVERIFY(failed.wait());
        QCOMPARE(failed.last().at(0).toString(),
                 QString("This e-mail address is already registered."));
        // Unlike the duplicate address before it, this answer brings no text, so the fallback is
        // shown.
        rig.dev->setOverride("POST", "/api/auth/register", DevOverride::answer(503));
        rig.auth.registerUser("x@example.test", "Xavier", "long-password", {}, 0, true);
        QVERIFY(failed.wait());
        QCOMPARE(failed.last().at(0).toString(), QString("Registration failed"));
    }

    // The friend ID has the tag in capitals and the number padded to four digits: "Nova" and 7
    // give "NOVA#0007". Refused combinations are reported with their ID as well, next to the
    // reason.
    void friendIdCheck_data()
    {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("friendId");
        QTest::addColumn<bool>("available");
        QTest::addColumn<QString>("reason");
        QTest::newRow("free") << "Nova" << 7 << "NOVA#0007" << true << "";
        QTest::newRow("taken") << "ava" << 1001 << "AVA#1001" << false << "taken";
        QTest::newRow("reserved") << "Admin" << 1 << "ADMIN#0001" << false << "reserved";
        // In an address # starts the fragment and & the next parameter. Unless both are escaped
        // the server would see only part of this tag, and the comparison with the decoded query
        // item would fail.
        QTest::newRow("invalid tag") << "a b#&c" << 5 << "A B#&C#0005" << false << "invalid_tag";
        QTest::newRow("invalid number") << "Nova" << 0 << "NOVA#0000" << false << "invalid_number";
    }
    void friendIdCheck()
    {
        QFETCH(QString, tag);
        QFETCH(int, number);
        QFETCH(QString, friendId);
        QFETCH(bool, available);
        QFETCH(QString, reason);
        Rig rig;
        QSignalSpy checked(&rig.auth, &AuthService::friendIdChecked);
        rig.auth.checkFriendId(tag, number);
        QVERIFY(checked.wait());
        QCOMPARE(checked.first(), (QVariantList{friendId, available, reason}));
        // The tag arrives exactly as typed, whatever it contains.
        const DevRequest request =
            rig.dev->requestsTo("GET", "/api/auth/friend-id/available").first();
        QCOMPARE(request.query.queryItemValue("tag", QUrl::FullyDecoded), tag);
    }

    void friendIdCheckWithoutAnswerOrReason()
    {
        Rig rig;
        QSignalSpy checked(&rig.auth, &AuthService::friendIdChecked);
        rig.dev->setOverride("GET", "/api/auth/friend-id/available",
                             DevOverride::answer(200, {{"available", false}}));
        rig.auth.checkFriendId("Nova", 1);
        QVERIFY(checked.wait());
        // An answer without friend ID and reason gives an empty ID and "taken", so a refusal
        // always has a reason to show.
        QCOMPARE(checked.last(), (QVariantList{"", false, "taken"}));

        // The API client is pointed at this peer only after the devserver part is done. A
        // connection closed without an answer must read "unreachable", not "taken", as nothing is
        // known about the ID.
        MisbehavingPeer peer(MisbehavingPeer::Mode::CloseAtOnce);
        ApiClient::instance().setBaseUrl(peer.httpUrl());
        rig.auth.checkFriendId("Nova", 1);
        QVERIFY(checked.wait());
        QCOMPARE(checked.last(), (QVariantList{"", false, "unreachable"}));
    }

    // Only the latest check is answered: a slow answer about older text,
    // free or not, must not follow the answer about the current text.
    void friendIdCheckAnswersOnlyTheLatest_data()
    {
        QTest::addColumn<bool>("olderFails");
        QTest::newRow("older answer free") << false;
        QTest::newRow("older answer fails") << true;
    }
    void friendIdCheckAnswersOnlyTheLatest()
    {
        QFETCH(bool, olderFails);
        Rig rig;
        // Either a late 503 or, with no status set, the server's normal answer held back by 300
        // ms. A late failure has to be dropped like a late success, or it would be reported as the
        // state of the newer text.
        DevOverride slow = olderFails ? DevOverride::answer(503) : DevOverride{};
        slow.delayMs = 300;
        slow.times = 1;
        rig.dev->setOverride("GET", "/api/auth/friend-id/available", slow);
        QSignalSpy checked(&rig.auth, &AuthService::friendIdChecked);
        rig.auth.checkFriendId("Nova", 10);
        rig.auth.checkFriendId("ava", 1001);
        QVERIFY(checked.wait());
        QCOMPARE(checked.first(), (QVariantList{"AVA#1001", false, "taken"}));
        QTRY_COMPARE(rig.dev->requestsTo("GET", "/api/auth/friend-id/available").size(), 2);
        // Longer than the delay, so the older answer has arrived by now and the count of 1 shows
        // that it was ignored.
        QTest::qWait(400);
        QCOMPARE(checked.count(), 1);

        // The next check is answered as always.
        rig.auth.checkFriendId("Nova", 10);
        QVERIFY(checked.wait());
        QCOMPARE(checked.last(), (QVariantList{"NOVA#0010", true, ""}));
    }

    void displayName()
    {
        Rig rig;
        // Signs in through the fixture, as the sign-in exchange is not what is tested here.
        rig.dev.signIn(rig.user.id);
        QSignalSpy state(&rig.auth, &AuthService::nameChangeState);
        QSignalSpy updated(&rig.auth, &AuthService::nicknameUpdated);
        QSignalSpy failed(&rig.auth, &AuthService::nicknameUpdateFailed);
        LogCapture log;

        rig.auth.checkNameChange();
        QVERIFY(state.wait());
        // The arguments are: whether the state is known, whether a change is allowed, and the
        // hours left to wait.
        QCOMPARE(state.last(), (QVariantList{true, true, 0}));

        rig.auth.updateNickname("Ava Prime");
        QVERIFY(updated.wait());
        QCOMPARE(updated.last().at(0).toString(), QString("Ava Prime"));
        QCOMPARE(session().username(), QString("Ava Prime"));
        QCOMPARE(session().userId(), rig.user.id);
        QCOMPARE(session().friendId(), QString("AVA#1001"));
        QVERIFY(log.contains("Nickname updated to: Ava Prime"));

        rig.auth.checkNameChange();
        QVERIFY(state.wait());
        // The rename above has started the waiting time, which the next attempt then runs into.
        // The order of these steps matters.
        QCOMPARE(state.last(), (QVariantList{true, false, AuthArea::kNameChangeCooldownHours}));

        rig.auth.updateNickname("Ava Again");
        QVERIFY(failed.wait());
        QCOMPARE(failed.last().at(0).toString(),
                 QString("You can change your name again in %1 hours.")
                     .arg(AuthArea::kNameChangeCooldownHours));

        // A reply without "username" announces the name that was sent.
        rig.dev->setOverride("PUT", "/api/user/nickname", DevOverride::answer(200));
        // The account is still in its waiting time, but the override answers in place of the
        // handler, so the change goes through.
        rig.auth.updateNickname("Sent Name");
        QVERIFY(updated.wait());
        QCOMPARE(updated.last().at(0).toString(), QString("Sent Name"));
        rig.dev->setOverride("PUT", "/api/user/nickname", DevOverride::answer(500));
        rig.auth.updateNickname("Whatever");
        QVERIFY(failed.wait());
        QCOMPARE(failed.last().at(0).toString(), QString("Failed to update nickname"));

        // Without "name_change", or without an answer: not known.
        rig.dev->setOverride("GET", "/api/user/profile",
                             DevOverride::answer(200, {{"user", QJsonObject()}}));
        rig.auth.checkNameChange();
        QVERIFY(state.wait());
        // When nothing is known the change counts as allowed, and the server has the last word
        // when it is tried.
        QCOMPARE(state.last(), (QVariantList{false, true, 0}));
        rig.dev->setOverride("GET", "/api/user/profile", DevOverride::answer(500));
        rig.auth.checkNameChange();
        QVERIFY(state.wait());
        QCOMPARE(state.last(), (QVariantList{false, true, 0}));
    }

    void signOut()
    {
        Rig rig;
        QSignalSpy success(&rig.auth, &AuthService::loginSuccess);
        QSignalSpy authenticated(&rig.ws, &WebSocketClient::authenticated);
        rig.auth.login("ava@example.test", "correct horse", true);
        QVERIFY(success.wait());
        QVERIFY(authenticated.wait());
        QVERIFY(storeDeviceToken("device"));
        // Kept now because the session is empty after the sign-out, while the checks at the end
        // need the old token.
        const QString access = session().accessToken();

        DevOverride slow;
        slow.delayMs = 200;
        // The 200 ms hold open the span between the call and the answer, in which the next checks
        // look at the state.
        rig.dev->setOverride("POST", "/api/auth/logout", slow);
        QSignalSpy loggedOut(&rig.auth, &AuthService::logoutCompleted);
        LogCapture log;
        rig.auth.logout();
        // The stored sign-in goes at once, the trusted device stays.
        QVERIFY(!hasStoredSessionFile());
        QVERIFY(QFileInfo::exists(deviceTokenPath()));
        QVERIFY(!rig.auth.isRefreshScheduled());
        // The session has to last until the answer, since the sign-out request carries its access
        // token.
        QVERIFY(session().isLoggedIn());
        QVERIFY(loggedOut.wait());
        QVERIFY(!session().isLoggedIn());
        QVERIFY(!rig.ws.isConnected());
        QVERIFY(log.contains("User logged out"));
        QCOMPARE(rig.dev->requestsTo("POST", "/api/auth/logout").first().header("Authorization"),
                 "Bearer " + access.toUtf8());
        // The server ended that session.
        QCOMPARE(rig.dev->accounts().userForAccessToken(access), 0);
    }

    // A server that never answers the sign-out must not leave the launcher
    // signed in for ever.
    void signOutCompletesWithoutAnswer()
    {
        Rig rig;
        rig.dev.signIn(rig.user.id);
        DevOverride silent;
        silent.neverAnswer = true;
        rig.dev->setOverride("POST", "/api/auth/logout", silent);
        // The sign-out can end only through this timeout. It is kept short, while the wait below
        // leaves plenty of room for slow machines.
        ApiClient::instance().setTransferTimeout(200);
        QSignalSpy loggedOut(&rig.auth, &AuthService::logoutCompleted);
        rig.auth.logout();
        QVERIFY(loggedOut.wait(5000));
        QVERIFY(!session().isLoggedIn());
    }

    void siteAddresses_data()
    {
        QTest::addColumn<QString>("api");
        QTest::addColumn<QString>("support");
        QTest::addColumn<QString>("shop");
        QTest::newRow("api prefix") << "https://api.quarns.net"
                                    << "https://support.quarns.net"
                                    << "https://shop.quarns.net";
        QTest::newRow("admin in capitals, port and path") << "https://ADMIN.Example.com:8443/v2/"
                                                          << "https://support.example.com"
                                                          << "https://shop.example.com";
        QTest::newRow("www") << "http://www.example.org"
                             << "https://support.example.org"
                             << "https://shop.example.org";
        QTest::newRow("only one prefix") << "https://api.www.example.org"
                                         << "https://support.www.example.org"
                                         << "https://shop.www.example.org";
        // Only the first label counts. Here it is "eu", so the "api" behind it stays.
        QTest::newRow("api after another label") << "https://eu.api.example.org"
                                                 << "https://support.eu.api.example.org"
                                                 << "https://shop.eu.api.example.org";
        QTest::newRow("empty") << ""
                               << ""
                               << "";
    }
    void siteAddresses()
    {
        QFETCH(QString, api);
        QFETCH(QString, support);
        QFETCH(QString, shop);
        QCOMPARE(AuthService::siteUrl(api, "support"), support);
        QCOMPARE(AuthService::siteUrl(api, "shop"), shop);
    }

    // Putting "shop." in front of an IP address or localhost gives no usable site, so shopUrl
    // returns an empty string there, for public IP addresses too.
    void shopAddressNeedsANamedHost_data()
    {
        QTest::addColumn<QString>("api");
        QTest::addColumn<QString>("shop");
        QTest::newRow("named host") << "https://api.example.org:8443/v1"
                                    << "https://shop.example.org";
        QTest::newRow("IPv4") << "http://127.0.0.1:8080"
                              << "";
        QTest::newRow("public IPv4") << "https://203.0.113.9"
                                     << "";
        QTest::newRow("IPv6") << "http://[::1]:8080"
                              << "";
        QTest::newRow("localhost") << "http://localhost:8080"
                                   << "";
        QTest::newRow("localhost upper case") << "http://LOCALHOST"
                                              << "";
        // The case where taking off "api" would leave a bare localhost.
        QTest::newRow("below localhost") << "http://api.localhost"
                                         << "";
        QTest::newRow("no host") << "not an address"
                                 << "";
    }
    void shopAddressNeedsANamedHost()
    {
        QFETCH(QString, api);
        QFETCH(QString, shop);
        QCOMPARE(AuthService::shopUrl(api), shop);
    }

    void pageAddressesFollowTheConfiguredApi()
    {
        // The variable takes effect when the configuration is loaded, so it has to be set before
        // load(). As the configuration is shared, the test ends by removing the variable and
        // loading once more.
        qputenv("QUARNS_API_URL", "https://api.example.net");
        Config::instance().load(":/config/launcher_config.json");
        // Only addresses are built here, so no channel is needed.
        AuthService auth(nullptr);
        QCOMPARE(auth.termsUrl(), QString("https://support.example.net/agb"));
        QCOMPARE(auth.privacyUrl(), QString("https://support.example.net/datenschutz"));
        QCOMPARE(auth.shopUrl(), QString("https://shop.example.net"));
        qunsetenv("QUARNS_API_URL");
        Config::instance().load(":/config/launcher_config.json");
    }
};

QUARNS_TEST_MAIN(TestAuthService)
#include "tst_authservice.moc"

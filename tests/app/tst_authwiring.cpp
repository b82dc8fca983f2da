/*
 * Builds the service assembly against a dev server and checks the wiring through what QML would
 * see and what the server was asked. A test creates the fixture first, then the assembly, then an
 * engine that exposeTo() fills; exposed() fetches the services from there. ApiClient,
 * SessionManager and Config are single instances that outlive each test, so a test sets the state
 * it depends on itself.
 */
#include "DevServerFixture.h"
#include "ExposedObject.h"
#include "LogCapture.h"
#include "TestEnvironment.h"

#include "app/ServiceAssembly.h"
#include "core/Config.h"
#include "core/Localization.h"
#include "core/SafeUrl.h"
#include "core/StoredCredentials.h"
#include "network/ApiClient.h"
#include "network/AuthService.h"
#include "network/SessionManager.h"
#include "network/WebSocketClient.h"

#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QSignalSpy>

// The sign-in and connectivity services as the assembly creates, wires and
// exposes them.
class TestAuthWiring : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs before every test and data row, so a sign-in stored by one cannot be restored in the
    // next.
    void init() { clearStoredSession(); }

    void pointsTheApiClientAndExposesTheServices()
    {
        DevServerFixture dev;
        // Emptied first, so the comparison below passes only if building the assembly sets the
        // address.
        ApiClient::instance().setBaseUrl(QString());
        ServiceAssembly assembly(false);
        // Set before any service could send.
        QCOMPARE(ApiClient::instance().baseUrl(), dev->apiUrl());

        QQmlApplicationEngine engine;
        SafeUrl safeUrl;
        Localization localization;
        assembly.exposeTo(engine, &safeUrl, &localization);
        QCOMPARE(exposed<SessionManager>(engine, "sessionManager"), &SessionManager::instance());
        QCOMPARE(exposed<ApiClient>(engine, "apiClient"), &ApiClient::instance());
        // exposed() gives null for an object of another type too, so this checks the type as well
        // as the presence.
        QVERIFY(exposed<WebSocketClient>(engine, "wsClient"));
        QVERIFY(exposed<AuthService>(engine, "authService"));
        QCOMPARE(exposed<SafeUrl>(engine, "safeUrl"), &safeUrl);
        QCOMPARE(exposed<Localization>(engine, "localization"), &localization);
        QCOMPARE(engine.rootContext()->contextProperty("startHidden"), QVariant(false));
        // The language was applied before any view could ask for a text.
        QVERIFY(!localization.effectiveLanguage().isEmpty());
    }

    // A start by the session's autostart with "stay in the tray" on begins
    // hidden, but only where the desktop has a tray: without one nothing
    // could bring the window back. The tray is asked only for such a start.
    void startHiddenOnlyIntoATray_data()
    {
        // The tray is asked when autostartFlag and toTray both hold, and the start is hidden when
        // trayAvailable holds as well. The second row is the one where the tray is asked and the
        // window opens all the same.
        QTest::addColumn<bool>("autostartFlag");
        QTest::addColumn<bool>("toTray");
        QTest::addColumn<bool>("trayAvailable");
        QTest::addColumn<bool>("hidden");
        QTest::addColumn<bool>("trayAsked");
        QTest::newRow("autostart into the tray") << true << true << true << true << true;
        QTest::newRow("autostart, no tray") << true << true << false << false << true;
        QTest::newRow("autostart, window wanted") << true << false << true << false << false;
        QTest::newRow("started by hand") << false << true << true << false << false;
        QTest::newRow("by hand, no tray") << false << true << false << false << false;
    }
    void startHiddenOnlyIntoATray()
    {
        QFETCH(bool, autostartFlag);
        QFETCH(bool, toTray);
        QFETCH(bool, trayAvailable);
        QFETCH(bool, hidden);
        QFETCH(bool, trayAsked);
        DevServerFixture dev;
        Config::instance().setAutostartToTray(toTray);
        int asked = 0;
        LogCapture log;
        // Takes the place of the desktop's tray check and counts its calls. It refers to locals
        // declared before the assembly, which therefore outlive it.
        ServiceAssembly assembly(autostartFlag, [&] {
            ++asked;
            return trayAvailable;
        });
        QCOMPARE(assembly.startHidden(), hidden);
        // More than one question is accepted; in the rows that expect none, a single one fails.
        QCOMPARE(asked > 0, trayAsked);
        QCOMPARE(log.contains("The desktop shows no tray icons - the window opens although the "
                              "launcher was started into the tray"),
                 trayAsked && !trayAvailable);
        QQmlApplicationEngine engine;
        assembly.exposeTo(engine);
        QCOMPARE(engine.rootContext()->contextProperty("startHidden"), QVariant(hidden));
        // The setting outlives this test, so it is switched on again for those that follow.
        Config::instance().setAutostartToTray(true);
    }

    void refusedRequestsRenewTheTokens()
    {
        DevServerFixture dev;
        ServiceAssembly assembly(false);
        const DevAccounts::Tokens tokens = dev.signIn(dev.signInNewUser().id);
        // The client still holds its access token, but the server no longer accepts it, so the
        // next request is refused and has to lead to a refresh.
        dev->accounts().expireAccessTokens();
        bool done = false;
        // The callback ignores the outcome: the test needs the request to end, and the renewal is
        // judged by the server's log and the session.
        ApiClient::instance().get("/api/user/profile",
                                  [&](bool, const QJsonObject &) { done = true; });
        QTRY_VERIFY(done);
        QTRY_COMPARE(dev->requestsTo("POST", "/api/auth/refresh").size(), 1);
        QTRY_VERIFY(SessionManager::instance().accessToken() != tokens.access);
        QVERIFY(SessionManager::instance().isLoggedIn());
    }

    void storedSignInIsRestoredOnceTheEventLoopRuns()
    {
        DevServerFixture dev;
        const DevUser user = dev.signInNewUser("Cora");
        // Issued while the user is known here and kept for later: the refresh token goes into the
        // store only after the case with nothing stored.
        const DevAccounts::Tokens tokens = dev->accounts().issueTokens(user.id);
        dev.signOut();
        ServiceAssembly assembly(false);
        QQmlApplicationEngine engine;
        assembly.exposeTo(engine);
        auto *auth = exposed<AuthService>(engine, "authService");

        // Nothing stored: nothing scheduled.
        assembly.scheduleSessionRestore();
        // A request that never comes gives no signal to wait for, so the event loop runs for a
        // fixed time instead.
        QTest::qWait(50);
        QVERIFY(dev->requestsTo("POST", "/api/auth/refresh").isEmpty());

        QVERIFY(storeSession(tokens.refresh));
        QSignalSpy success(auth, &AuthService::loginSuccess);
        assembly.scheduleSessionRestore();
        // No event has been processed since the scheduling, so neither a sign-in nor the stored
        // token may show in the session yet.
        QVERIFY(!SessionManager::instance().isLoggedIn());
        QCOMPARE(SessionManager::instance().refreshToken(), QString());
        QVERIFY(success.wait());
        QCOMPARE(success.first().at(0).toString(), QString("Cora"));
        // Counts both calls of scheduleSessionRestore(): the one with nothing stored added no
        // request.
        QCOMPARE(dev->requestsTo("POST", "/api/auth/refresh").size(), 1);
    }
};

QUARNS_TEST_GUI_MAIN(TestAuthWiring)
#include "tst_authwiring.moc"

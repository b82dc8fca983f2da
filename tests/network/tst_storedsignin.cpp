#include "DevServerFixture.h"
#include "FileSizeLimit.h"
#include "LogCapture.h"
#include "TestEnvironment.h"

#include "core/StoredCredentials.h"
#include "devserver/AuthArea.h"
#include "network/ApiClient.h"
#include "network/AuthService.h"
#include "network/SessionManager.h"
#include "network/WebSocketClient.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>

// What the sign-in keeps on this computer, as the service tells it: a
// stored sign-in or trusted-device token that could not be written is
// said (and tried again at the next change of the tokens), and the
// account's e-mail address comes with the stored sign-in, so the sign-in
// page can offer it after any session that ended.
class TestStoredSignIn : public QObject {
    Q_OBJECT

    static SessionManager &session() { return SessionManager::instance(); }

    static constexpr const char *kEmail = "ava@example.test";
    static constexpr const char *kPassword = "correct horse";

    // Small enough that no stored file fits, large enough for the
    // protection secret that exists already.
    // Files may not grow past this: a write is cut short and refused, as on
    // a full disk, and said as the session's limit.
    static constexpr long long kFullDisk = 40;
    static QString atTheLimit(const QString &path)
    {
        return path + QStringLiteral(": the file is larger than this session may write");
    }

    struct Rig {
        DevServerFixture dev;
        WebSocketClient ws;
        std::unique_ptr<AuthService> auth = std::make_unique<AuthService>(&ws);
        AuthArea *area = dev->area<AuthArea>();
        DevUser user;

        Rig()
        {
            auth->setIntervals(60000, 100, 300);
            user = dev->accounts().addUser(kEmail, kPassword, "Ava", "AVA#1001");
        }
        bool signIn(bool remember, const QString &email = QString::fromLatin1(kEmail))
        {
            QSignalSpy success(auth.get(), &AuthService::loginSuccess);
            auth->login(email, kPassword, remember);
            return success.wait();
        }
        bool refresh()
        {
            const QString before = session().refreshToken();
            auth->refreshToken();
            return QTest::qWaitFor([&] { return session().refreshToken() != before; }, 5000);
        }
        // The next start of the program: nothing of this run's session is
        // in memory, the stored files stay.
        void restart()
        {
            ws.disconnect();
            auth.reset();
            session().clearSession();
            auth = std::make_unique<AuthService>(&ws);
            auth->setIntervals(60000, 100, 300);
        }
    };

    static QString storedEmail()
    {
        QString email;
        StoredLoad outcome;
        loadStoredSession(&outcome, &email);
        return email;
    }

private Q_SLOTS:
    void init()
    {
        // A test that failed half-way may have left a folder in their place.
        QDir(storedSessionPath()).removeRecursively();
        QDir(deviceTokenPath()).removeRecursively();
        clearStoredSession();
        clearDeviceToken();
        // The protection secret exists before a test fills the disk.
        QVERIFY(!protectForPurpose("warm", "test/v1").isEmpty());
    }

    // "Stay signed in" that cannot be written: said, with the reason, and written
    // at the next renewal once there is room; the notice goes then.
    void failedStoredSignInIsTold()
    {
        Rig rig;
        QSignalSpy changed(rig.auth.get(), &AuthService::storedSignInChanged);
        {
            FileSizeLimit full(kFullDisk);
            QVERIFY(full.isActive());
            QVERIFY(rig.signIn(true));
            QCOMPARE(rig.auth->signInSaveError(), atTheLimit(storedSessionPath()));
            QCOMPARE(changed.count(), 1);
            QVERIFY(!hasStoredSessionFile());
            // Still full at the next renewal: still told, not told again.
            QVERIFY(rig.refresh());
            QCOMPARE(rig.auth->signInSaveError(), atTheLimit(storedSessionPath()));
            QCOMPARE(changed.count(), 1);
        }
        QVERIFY(rig.auth->trustSaveError().isEmpty());
        QVERIFY(rig.refresh());
        QVERIFY(rig.auth->signInSaveError().isEmpty());
        QCOMPARE(changed.count(), 2);
        QCOMPARE(loadStoredSession(), session().refreshToken());
    }

    // A renewal that cannot be written leaves the previous token in the
    // file, which the server no longer takes: that is said too.
    void renewalThatCannotBeKeptIsTold()
    {
        Rig rig;
        QVERIFY(rig.signIn(true));
        const QString first = session().refreshToken();
        QCOMPARE(loadStoredSession(), first);
        QVERIFY(rig.auth->signInSaveError().isEmpty());
        {
            FileSizeLimit full(kFullDisk);
            QVERIFY(rig.refresh());
        }
        QCOMPARE(loadStoredSession(), first);
        QCOMPARE(rig.auth->signInSaveError(), atTheLimit(storedSessionPath()));
        QVERIFY(rig.refresh());
        QCOMPARE(loadStoredSession(), session().refreshToken());
        QVERIFY(rig.auth->signInSaveError().isEmpty());
    }

    // Another reason than a full disk is named as the system names it,
    // with the file.
    void otherFailureNamesTheFile()
    {
        Rig rig;
        // A folder in the file's place cannot be replaced.
        QVERIFY(QDir().mkpath(storedSessionPath() + "/x"));
        QVERIFY(rig.signIn(true));
        const QString error = rig.auth->signInSaveError();
        QVERIFY2(error.startsWith(storedSessionPath() + ": "), qPrintable(error));
        QVERIFY(QDir(storedSessionPath()).removeRecursively());
        QVERIFY(rig.refresh());
        QVERIFY(rig.auth->signInSaveError().isEmpty());
        QCOMPARE(loadStoredSession(), session().refreshToken());
    }

    // Nothing to keep, nothing to tell: a sign-in without "Stay signed in",
    // and the user's own sign-out after a failure.
    void nothingToKeepTellsNothing()
    {
        Rig rig;
        FileSizeLimit full(kFullDisk);
        QSignalSpy changed(rig.auth.get(), &AuthService::storedSignInChanged);
        QVERIFY(rig.signIn(false));
        QVERIFY(rig.auth->signInSaveError().isEmpty());
        QCOMPARE(changed.count(), 0);

        QVERIFY(rig.signIn(true));
        QCOMPARE(rig.auth->signInSaveError(), atTheLimit(storedSessionPath()));
        QSignalSpy loggedOut(rig.auth.get(), &AuthService::logoutCompleted);
        rig.auth->logout();
        QVERIFY(rig.auth->signInSaveError().isEmpty());
        QVERIFY(loggedOut.wait());
    }

    // "Trust this computer" that cannot be written: said, and the token is written
    // at the next change of the tokens once there is room.
    void failedTrustedDeviceIsTold()
    {
        Rig rig;
        rig.area->requireChallenge(rig.user.id, "email");
        QSignalSpy challenge(rig.auth.get(), &AuthService::loginChallenge);
        QSignalSpy success(rig.auth.get(), &AuthService::loginSuccess);
        {
            FileSizeLimit full(kFullDisk);
            rig.auth->login(kEmail, kPassword, false);
            QVERIFY(challenge.wait());
            rig.auth->verifyLogin(rig.area->lastEmailCode(kEmail), true);
            QVERIFY(success.wait());
            QCOMPARE(rig.auth->trustSaveError(), atTheLimit(deviceTokenPath()));
            QVERIFY(!QFileInfo::exists(deviceTokenPath()));
            QVERIFY(rig.refresh());
            QCOMPARE(rig.auth->trustSaveError(), atTheLimit(deviceTokenPath()));
        }
        QVERIFY(rig.auth->signInSaveError().isEmpty());
        QVERIFY(rig.refresh());
        QVERIFY(rig.auth->trustSaveError().isEmpty());
        QVERIFY(rig.area->isTrustedDevice(loadDeviceToken()));

        // The next sign-in skips the code.
        QVERIFY(rig.signIn(false));
        QCOMPARE(challenge.count(), 1);
    }

    // The address goes with the stored sign-in: after a restart the
    // account's address is known again, and a session the server ends
    // afterwards keeps it for the sign-in page. The password never goes
    // into the file.
    void storedSignInKeepsTheEmail()
    {
        Rig rig;
        QSignalSpy emailChanged(rig.auth.get(), &AuthService::accountEmailChanged);
        QVERIFY(rig.signIn(true, QStringLiteral("  ava@example.test ")));
        QCOMPARE(rig.auth->accountEmail(), QString(kEmail));
        QCOMPARE(emailChanged.count(), 1);
        QCOMPARE(storedEmail(), QString(kEmail));
        QFile file(storedSessionPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray onDisk = file.readAll();
        QVERIFY(!onDisk.contains(kEmail));
        QVERIFY(!onDisk.contains(kPassword));

        rig.restart();
        QCOMPARE(rig.auth->accountEmail(), QString());
        QSignalSpy restored(rig.auth.get(), &AuthService::loginSuccess);
        rig.auth->restoreSession();
        QVERIFY(restored.wait());
        QCOMPARE(rig.auth->accountEmail(), QString(kEmail));
        QCOMPARE(storedEmail(), QString(kEmail));

        // The server ends the session.
        QSignalSpy ended(rig.auth.get(), &AuthService::sessionEnded);
        rig.dev->accounts().revokeUser(rig.user.id);
        rig.auth->refreshToken();
        QVERIFY(ended.wait());
        QCOMPARE(rig.auth->accountEmail(), QString(kEmail));
    }

    // A stored sign-in the server no longer takes still names its account.
    void refusedStoredSignInKeepsTheEmail()
    {
        Rig rig;
        QVERIFY(rig.signIn(true));
        rig.restart();
        rig.dev->accounts().revokeUser(rig.user.id);
        QSignalSpy failed(rig.auth.get(), &AuthService::sessionRestoreFailed);
        rig.auth->restoreSession();
        QVERIFY(failed.wait());
        QCOMPARE(failed.first().first().toString(),
                 QString("The session has expired. Please sign in again."));
        QVERIFY(!hasStoredSessionFile());
        QCOMPARE(rig.auth->accountEmail(), QString(kEmail));
    }

    // A file written before the address was kept still signs in; the
    // address comes from the profile then, and the file holds it from the
    // next renewal of the tokens on.
    void storedSignInWithoutTheEmailStillWorks()
    {
        Rig rig;
        const DevAccounts::Tokens tokens = rig.dev->accounts().issueTokens(rig.user.id);
        const QByteArray purpose = StoredCredentials::tokenOnlySessionPurpose();
        QCOMPARE(purpose, QByteArray("session/v2"));
        const QByteArray blob = DataProtection::protect(tokens.refresh.toUtf8(), purpose,
                                                        StoredCredentials::entropyFor(purpose));
        QVERIFY(!blob.isEmpty());
        QDir().mkpath(QFileInfo(storedSessionPath()).absolutePath());
        QFile file(storedSessionPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(blob);
        file.close();
        QString email = "unchanged";
        StoredLoad outcome;
        QCOMPARE(loadStoredSession(&outcome, &email), tokens.refresh);
        QCOMPARE(outcome, StoredLoad::Loaded);
        QCOMPARE(email, QString());

        rig.restart();
        QSignalSpy restored(rig.auth.get(), &AuthService::loginSuccess);
        rig.auth->restoreSession();
        QVERIFY(restored.wait());
        QCOMPARE(rig.auth->accountEmail(), QString(kEmail));
        QVERIFY(rig.refresh());
        QCOMPARE(loadStoredSession(&outcome, &email), session().refreshToken());
        QCOMPARE(email, QString(kEmail));
    }

    // The user's own sign-out forgets the address: the next page starts
    // empty.
    void signOutForgetsTheEmail()
    {
        Rig rig;
        QVERIFY(rig.signIn(true));
        QSignalSpy loggedOut(rig.auth.get(), &AuthService::logoutCompleted);
        rig.auth->logout();
        QVERIFY(rig.auth->accountEmail().isEmpty());
        QVERIFY(loggedOut.wait());
        QVERIFY(!hasStoredSessionFile());
    }
};

QUARNS_TEST_MAIN(TestStoredSignIn)
#include "tst_storedsignin.moc"

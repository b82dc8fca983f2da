#include "LogCapture.h"
#include "TestEnvironment.h"

#include "core/StoredCredentials.h"
#include "devserver/AuthArea.h"
#include "devserver/DevServer.h"
#include "devserver/DevWebSocketHub.h"
#include "platform/QuitRequestChannel.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>

// Sign-in across process starts: one process signs in with an e-mail code
// and "Stay signed in"; the launcher program started afterwards restores
// the stored sign-in and brings up the WebSocket channel.
class TestSignInProcess : public QObject {
    Q_OBJECT

    static QString launcherLog()
    {
        QFile f(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
                "/quarns_launcher.log");
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        for (const char *program : {"bin/RerideDudaRuvedidi", "tests/network/auth_probe"}) {
            // Built with the tests: a missing program fails, never skips.
            QVERIFY2(QFile::exists(TestEnvironment::builtProgram(program)),
                     qPrintable(QStringLiteral("program not built: ") +
                                TestEnvironment::builtProgram(program)));
        }
    }

    void signInWithCodeThenRestoreInTheLauncher()
    {
        DevServer server(DevServer::Options{false});
        QVERIFY(server.start() != 0);
        const DevUser user =
            server.accounts().addUser("cora@example.test", "pw-cora-123", "Cora", "CORA#1003");
        server.area<AuthArea>()->requireChallenge(user.id, "email");
        qputenv("QUARNS_API_URL", server.apiUrl().toUtf8());
        qputenv("QUARNS_WS_URL", server.wsUrl().toUtf8());

        // 1. Sign in with the code the "e-mail" brought.
        QProcess probe;
        probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QString probeOut;
        connect(&probe, &QProcess::readyReadStandardOutput, this,
                [&] { probeOut += QString::fromUtf8(probe.readAllStandardOutput()); });
        probe.start(TestEnvironment::builtProgram("tests/network/auth_probe"),
                    {"cora@example.test", "pw-cora-123"});
        QVERIFY(probe.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(probeOut.contains("challenge email\n"), 20000);
        const QString code = server.area<AuthArea>()->lastEmailCode("cora@example.test");
        QCOMPARE(code.size(), 6);
        probe.write(code.toUtf8() + "\n");
        QTRY_VERIFY_WITH_TIMEOUT(probe.state() == QProcess::NotRunning, 20000);
        QCOMPARE(probe.exitCode(), 0);
        QVERIFY(probeOut.contains("signed-in Cora\n"));
        QVERIFY(probeOut.contains(QString("channel %1\n").arg(user.id)));
        QVERIFY(hasStoredSessionFile());
        const QString stored = loadStoredSession();
        QCOMPARE(server.accounts().userForRefreshToken(stored), user.id);

        // 2. The launcher restores it at start and connects the channel.
        QSignalSpy online(&server.hub(), &DevWebSocketHub::userOnline);
        QProcess launcher;
        launcher.setProcessChannelMode(QProcess::ForwardedChannels);
        launcher.start(TestEnvironment::builtProgram("bin/RerideDudaRuvedidi"), {});
        QVERIFY(launcher.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(!online.isEmpty(), 30000);
        QCOMPARE(online.first().at(0).toInt(), user.id);
        QTRY_VERIFY_WITH_TIMEOUT(launcherLog().contains("Signed in from stored session as: Cora"),
                                 10000);
        QTRY_VERIFY(launcherLog().contains(QString("WS: Authenticated as user #%1").arg(user.id)));
        // The restore used the stored token once; the rotated one is stored.
        QCOMPARE(server.requestsTo("POST", "/api/auth/refresh")
                     .first()
                     .json.value("refresh_token")
                     .toString(),
                 stored);
        QTRY_VERIFY(loadStoredSession() != stored);
        QCOMPARE(server.accounts().userForRefreshToken(loadStoredSession()), user.id);

        QVERIFY(sendQuitRequest());
        QVERIFY(launcher.waitForFinished(15000));
        QCOMPARE(launcher.exitCode(), 0);
        qunsetenv("QUARNS_API_URL");
        qunsetenv("QUARNS_WS_URL");
    }
};

QUARNS_TEST_MAIN(TestSignInProcess)
#include "tst_signinprocess.moc"

#include "AsUnprivileged.h"
#include "LogCapture.h"
#include "TestEnvironment.h"

#include "core/StoredCredentials.h"
#include "devserver/AuthArea.h"
#include "devserver/DevServer.h"
#include "devserver/DevWebSocketHub.h"
#include "platform/QuitRequestChannel.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>

// Sign-in across process starts: one process signs in with an e-mail code
// and "Stay signed in"; the launcher program started afterwards restores
// the stored sign-in and brings up the WebSocket channel. A sign-out whose
// stored sign-in cannot be removed, and the starts after it.
class TestSignInProcess : public QObject {
    Q_OBJECT

    // auth_probe run as an unprivileged user in a home of its own, against
    // the devserver; its lines of output as they come.
    struct Probe {
        QProcess process;
        QString out;

        Probe(const QTemporaryDir &home, const DevServer &server, const QStringList &arguments)
        {
            process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            QObject::connect(&process, &QProcess::readyReadStandardOutput, &process,
                             [this] { out += QString::fromUtf8(process.readAllStandardOutput()); });
            if (!startAsNobody(process, home))
                return;
            QProcessEnvironment env = process.processEnvironment();
            env.insert("QUARNS_API_URL", server.apiUrl());
            env.insert("QUARNS_WS_URL", server.wsUrl());
            process.setProcessEnvironment(env);
            process.start(TestEnvironment::builtProgram("tests/network/auth_probe"), arguments);
        }
        bool saidLine(const QString &line) const { return out.split('\n').contains(line); }
        // The rest of the line that starts with prefix; null when none came.
        QString lineAfter(const QString &prefix) const
        {
            for (const QString &line : out.split('\n')) {
                if (line.startsWith(prefix))
                    return line.mid(prefix.size());
            }
            return QString();
        }
        bool finished(int timeoutMs = 20000)
        {
            return QTest::qWaitFor([this] { return process.state() == QProcess::NotRunning; },
                                   timeoutMs);
        }
    };

    static bool setMode(const QString &path, QFile::Permissions mode)
    {
        return QFile::setPermissions(path, mode);
    }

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

    // The configuration folder cannot be written: session.bin cannot be
    // removed at the sign-out. Where the file itself can be written its
    // content is erased; what is left is noted as signed out in the data
    // folder. The sign-out says so, with the file; the next start neither
    // signs in with it nor offers its address, although the server, which
    // the sign-out could not reach, still takes the token; once the folder
    // can be written the next start removes it. With nothing writable at
    // all the sign-out says that the file may still sign the account in.
    void signOutWithAReadOnlyConfigurationFolder_data()
    {
        QTest::addColumn<bool>("fileWritable");
        QTest::addColumn<bool>("dataWritable");
        QTest::addColumn<QString>("notice");
        QTest::newRow("folder read-only")
            << true << true << "Its content was erased, so it can sign nobody in.";
        QTest::newRow("folder and file read-only")
            << false << true << "The launcher will not sign in with it again";
        QTest::newRow("nothing writable")
            << false << false << "until then the next start may sign this account in again.";
    }
    void signOutWithAReadOnlyConfigurationFolder()
    {
        QFETCH(bool, fileWritable);
        QFETCH(bool, dataWritable);
        QFETCH(QString, notice);
        DevServer server(DevServer::Options{false});
        QVERIFY(server.start() != 0);
        const DevUser user =
            server.accounts().addUser("ava@example.test", "pw-ava-123", "Ava", "AVA#1001");
        QTemporaryDir home(QDir::tempPath() + "/quarns-signout-XXXXXX");
        QVERIFY(home.isValid());
        const QString config = home.path() + "/.config/VazazaDadud/RerideDudaRuvedidi";
        const QString data = home.path() + "/.local/share/VazazaDadud/RerideDudaRuvedidi";
        const QString stored = config + "/session.bin";
        const QString mark = data + "/session_signed_out";
        const auto readOnly = QFile::ReadOwner | QFile::ExeOwner;
        const auto writable = readOnly | QFile::WriteOwner;

        // Signed in with "Stay signed in"; then the folder turns read-only.
        Probe session(home, server, {"--sign-out", "ava@example.test", "pw-ava-123"});
        QVERIFY2(session.process.waitForStarted(), "no unprivileged user to run the probe as");
        QTRY_VERIFY_WITH_TIMEOUT(session.saidLine(QString("channel %1").arg(user.id)), 20000);
        QVERIFY(QFileInfo(stored).size() > 0);
        QVERIFY(setMode(config, readOnly));
        if (!fileWritable)
            QVERIFY(setMode(stored, QFile::ReadOwner));
        if (!dataWritable)
            QVERIFY(setMode(data, readOnly));
        // The sign-out does not reach the server: the token stays good there.
        DevOverride unreachable;
        unreachable.dropConnection = true;
        server.setOverride("POST", "/api/auth/logout", unreachable);
        const int refreshesBefore = int(server.requestsTo("POST", "/api/auth/refresh").size());
        session.process.write("sign-out\n");
        QVERIFY(session.finished());
        QCOMPARE(session.process.exitCode(), 0);
        QVERIFY(session.saidLine("signed-out"));
        const QString told = session.lineAfter("notice ");
        QVERIFY2(told.contains(notice), qPrintable(told));
        QVERIFY2(told.contains(stored), qPrintable(told));
        QVERIFY(QFileInfo::exists(stored));
        QCOMPARE(QFileInfo(stored).size() == 0, fileWritable);
        QCOMPARE(QFileInfo::exists(mark), dataWritable);
        if (dataWritable) {
            QFile file(stored);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QFile note(mark);
            QVERIFY(note.open(QIODevice::ReadOnly));
            QCOMPARE(note.readAll().trimmed(),
                     QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex());
        }
        if (!dataWritable)
            return;

        // The next start: nothing to restore, no address, no request.
        Probe next(home, server, {"--start"});
        QVERIFY(next.finished());
        QCOMPARE(next.process.exitCode(), 0);
        QVERIFY2(next.saidLine("stored no"), qPrintable(next.out));
        QVERIFY(next.saidLine("email "));
        QCOMPARE(int(server.requestsTo("POST", "/api/auth/refresh").size()), refreshesBefore);
        QVERIFY(QFileInfo::exists(stored));

        // The folder can be written again: the start after that removes
        // what the sign-out left.
        QVERIFY(setMode(config, writable));
        if (!fileWritable)
            QVERIFY(setMode(stored, QFile::ReadOwner | QFile::WriteOwner));
        Probe later(home, server, {"--start"});
        QVERIFY(later.finished());
        QVERIFY2(later.saidLine("stored no"), qPrintable(later.out));
        QVERIFY(!QFileInfo::exists(stored));
        QVERIFY(!QFileInfo::exists(mark));
        QCOMPARE(int(server.requestsTo("POST", "/api/auth/refresh").size()), refreshesBefore);
    }
};

QUARNS_TEST_MAIN(TestSignInProcess)
#include "tst_signinprocess.moc"

#include "LogCapture.h"
#include "TestEnvironment.h"

#include "core/StoredCredentials.h"
#include "platform/DataProtection.h"
#include "platform/MachineId.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

// session.bin and device.bin: written whole and owner-only, read back only
// on this account and computer, the legacy session form upgraded once.
class TestStoredCredentials : public QObject {
    Q_OBJECT

    QTemporaryDir ids;

    void useMachine(const QByteArray &id)
    {
        const QString path = ids.filePath(QString::fromLatin1(id.isEmpty() ? "none" : id));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(id);
        file.close();
        setMachineIdFilesForTesting({path});
    }
    static void writeRaw(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    static int mode(const QString &path)
    {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
    }

private Q_SLOTS:
    void init()
    {
        useMachine("0123456789abcdef0123456789abcdef");
        clearStoredSession();
        clearDeviceToken();
    }
    void cleanup()
    {
        QDir(storedSessionPath()).removeRecursively();
        clearStoredSession();
        QDir(deviceTokenPath()).removeRecursively();
        clearDeviceToken();
        setMachineIdFilesForTesting({});
    }

    void sessionRoundTrip()
    {
        LogCapture log;
        QVERIFY(storeSession("rt-secret-token"));
        QVERIFY(hasStoredSessionFile());
        QCOMPARE(mode(storedSessionPath()), 0600);
        // The token never lies on disk in the clear.
        QFile stored(storedSessionPath());
        QVERIFY(stored.open(QIODevice::ReadOnly));
        const QByteArray onDisk = stored.readAll();
        QVERIFY(!onDisk.isEmpty());
        QVERIFY(!onDisk.contains("rt-secret-token"));
        QCOMPARE(loadStoredSession(), QString("rt-secret-token"));
        QCOMPARE(log.messages(), QStringList{"Session stored for automatic sign-in"});
        // No temporary file stays behind.
        QCOMPARE(QDir(QFileInfo(storedSessionPath()).absolutePath())
                     .entryList({"session.bin*"}, QDir::Files)
                     .size(),
                 1);
        // Overwriting keeps the owner-only mode.
        QVERIFY(storeSession("second"));
        QCOMPARE(mode(storedSessionPath()), 0600);
        QCOMPARE(loadStoredSession(), QString("second"));
    }

    void deviceRoundTrip()
    {
        LogCapture log;
        QVERIFY(storeDeviceToken("dev-token"));
        QCOMPARE(mode(deviceTokenPath()), 0600);
        QCOMPARE(loadDeviceToken(), QString("dev-token"));
        QVERIFY(log.contains("This computer is now a confirmed device"));
        // The two files are protected for different purposes.
        QFile::copy(deviceTokenPath(), storedSessionPath());
        QCOMPARE(loadStoredSession(), QString());
        QVERIFY(!hasStoredSessionFile());
    }

    void emptyTokenDeletes()
    {
        QVERIFY(storeSession("a"));
        QVERIFY(storeDeviceToken("b"));
        QVERIFY(!storeSession(QString()));
        QVERIFY(!storeDeviceToken(QString()));
        QVERIFY(!hasStoredSessionFile());
        QVERIFY(!QFileInfo::exists(deviceTokenPath()));
    }

    void emptyOrUnreadableFilesStay()
    {
        LogCapture log;
        writeRaw(storedSessionPath(), {});
        QVERIFY(hasStoredSessionFile());
        QCOMPARE(loadStoredSession(), QString());
        QVERIFY(hasStoredSessionFile());
        QVERIFY(log.messages().isEmpty());
        clearStoredSession();

        // A folder in its place cannot be opened, even by root.
        QVERIFY(QDir().mkpath(storedSessionPath()));
        QVERIFY(QDir().mkpath(deviceTokenPath()));
        QCOMPARE(loadStoredSession(), QString());
        QCOMPARE(loadDeviceToken(), QString());
        QCOMPARE(log.messages(), QStringList{"Stored session exists but cannot be read"});
    }

    void foreignFilesAreDiscarded()
    {
        QVERIFY(storeSession("mine"));
        QVERIFY(storeDeviceToken("mine"));
        useMachine("ffffffffffffffffffffffffffffffff");
        LogCapture log;
        QCOMPARE(loadStoredSession(), QString());
        QCOMPARE(loadDeviceToken(), QString());
        QVERIFY(!hasStoredSessionFile());
        QVERIFY(!QFileInfo::exists(deviceTokenPath()));
        QCOMPARE(
            log.messages(),
            (QStringList{
                "Stored session belongs to another Windows account or computer - discarding it",
                "Device token belongs to another Windows account or computer - discarding it"}));

        writeRaw(storedSessionPath(), "garbage that is no blob at all");
        QCOMPARE(loadStoredSession(), QString());
        QVERIFY(!hasStoredSessionFile());
    }

    void legacySessionIsUpgradedOnce()
    {
        const QByteArray legacy =
            DataProtection::protect("old-token", StoredCredentials::legacySessionPurpose(),
                                    StoredCredentials::legacySessionEntropy());
        QCOMPARE(StoredCredentials::legacySessionEntropy().size(), 29);
        writeRaw(storedSessionPath(), legacy);
        LogCapture log;
        QCOMPARE(loadStoredSession(), QString("old-token"));
        QCOMPARE(log.messages(),
                 (QStringList{"Session stored for automatic sign-in",
                              "Stored session re-encrypted and bound to this computer"}));
        QFile file(storedSessionPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll() != legacy);
        log.clear();
        QCOMPARE(loadStoredSession(), QString("old-token"));
        QVERIFY(log.messages().isEmpty());
    }

    void withoutMachineIdFilesStillOpenHere()
    {
        useMachine({});
        QVERIFY(machineGuid().isEmpty());
        QCOMPARE(StoredCredentials::entropyFor("session/v2"),
                 QByteArray("quarns-stored-auth:session/v2/"));
        QVERIFY(storeSession("t"));
        QCOMPARE(loadStoredSession(), QString("t"));
    }

    void protectForPurposeContract()
    {
        bool ok = true;
        QVERIFY(unprotectForPurpose({}, "p", &ok).isEmpty());
        QVERIFY(!ok);
        QByteArray plaintext("chat-key");
        const QByteArray blob = protectForPurpose(plaintext, "messenger-chat-v1");
        // The caller's buffer is left as it was.
        QCOMPARE(plaintext, QByteArray("chat-key"));
        QCOMPARE(unprotectForPurpose(blob, "messenger-chat-v1", &ok), plaintext);
        QVERIFY(ok);
        QVERIFY(unprotectForPurpose(blob, "messenger-dev-v1", &ok).isEmpty());
        QVERIFY(!ok);
    }

    void failedWriteIsAFailure()
    {
        // The final name is taken by a folder: nothing can be committed.
        QVERIFY(QDir().mkpath(storedSessionPath() + "/x"));
        LogCapture log;
        QVERIFY(!storeSession("token"));
        QCOMPARE(log.messages(),
                 QStringList{"Could not write the stored session: " + storedSessionPath()});
        QCOMPARE(QDir(QFileInfo(storedSessionPath()).absolutePath())
                     .entryList({"session.bin*"}, QDir::Files)
                     .size(),
                 0);
    }

    void clearingAMissingFileIsQuiet()
    {
        LogCapture log;
        clearStoredSession();
        clearDeviceToken();
        QVERIFY(log.messages().isEmpty());
    }
};

QUARNS_TEST_MAIN(TestStoredCredentials)
#include "tst_storedcredentials.moc"

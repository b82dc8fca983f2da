#include "AsUnprivileged.h"
#include "FileSizeLimit.h"
#include "LogCapture.h"
#include "TestEnvironment.h"

#include "core/StoredCredentials.h"
#include "platform/DataProtection.h"
#include "platform/MachineId.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

// Every write the process makes while armed is recorded with the mode its
// file had at that moment, so a test sees the mode a stored file has while
// it is being written, not only at the end. The write itself goes straight
// to the kernel.
namespace {
struct ModeWatch {
    bool armed = false;
    QList<QPair<QByteArray, int>> written; // path, mode while written
};
ModeWatch g_watch;

QByteArray pathOfFd(int fd)
{
    char link[64];
    char target[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    return n > 0 ? QByteArray(target, int(n)) : QByteArray();
}
} // namespace

extern "C" {
ssize_t write(int fd, const void *data, size_t size)
{
    if (g_watch.armed) {
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
            g_watch.written.append({pathOfFd(fd), int(st.st_mode & 07777)});
    }
    return ::syscall(SYS_write, fd, data, size);
}
}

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

    // The account's e-mail address goes with the token, never in the
    // clear; a file of the earlier form (the token alone) still opens.
    void sessionKeepsTheEmail()
    {
        StoreFailure failure;
        QVERIFY(storeSession("tok-with-mail", "ava@example.test", &failure));
        QVERIFY(!failure.isSet());
        QFile stored(storedSessionPath());
        QVERIFY(stored.open(QIODevice::ReadOnly));
        const QByteArray onDisk = stored.readAll();
        QVERIFY(!onDisk.contains("ava@example.test"));
        QVERIFY(!onDisk.contains("tok-with-mail"));
        QString email;
        StoredLoad outcome = StoredLoad::Missing;
        QCOMPARE(loadStoredSession(&outcome, &email), QString("tok-with-mail"));
        QCOMPARE(outcome, StoredLoad::Loaded);
        QCOMPARE(email, QString("ava@example.test"));
        QCOMPARE(loadStoredSession(), QString("tok-with-mail"));

        // Without an address, and an address that is no plain ASCII.
        QVERIFY(storeSession("tok", QString(), nullptr));
        QCOMPARE(loadStoredSession(&outcome, &email), QString("tok"));
        QCOMPARE(email, QString());
        QVERIFY(storeSession("tok", QString::fromUtf8("jörg@exämple.test"), nullptr));
        QCOMPARE(loadStoredSession(&outcome, &email), QString("tok"));
        QCOMPARE(email, QString::fromUtf8("jörg@exämple.test"));

        const QByteArray tokenOnly = StoredCredentials::tokenOnlySessionPurpose();
        writeRaw(storedSessionPath(),
                 DataProtection::protect("earlier-token", tokenOnly,
                                         StoredCredentials::entropyFor(tokenOnly)));
        LogCapture log;
        email = "unchanged";
        QCOMPARE(loadStoredSession(&outcome, &email), QString("earlier-token"));
        QCOMPARE(outcome, StoredLoad::Loaded);
        QCOMPARE(email, QString());
        QVERIFY(log.messages().isEmpty());
        QVERIFY(StoredCredentials::sessionPurpose() != tokenOnly);
        QCOMPARE(StoredCredentials::sessionPurpose().size(), 10);
    }

    // Why a write failed, in the words the window shows.
    void storeFailureSaysWhy()
    {
        QVERIFY(storeDeviceToken("warm")); // the protection secret exists
        StoreFailure failure;
        const int code = runUnderFileSizeLimit(16, [&] {
            StoreFailure inChild;
            const bool stored =
                storeSession("a-token-longer-than-the-limit", "ava@example.test", &inChild);
            // The session's file-size limit, which no free space lifts, is
            // never told as a full disk.
            if (stored || inChild.protection || !inChild.write.isSizeLimit() ||
                inChild.write.isDiskFull())
                return 1;
            return describeStoreFailure(storedSessionPath(), inChild) ==
                           storedSessionPath() +
                               QLatin1String(": the file is larger than this session may write")
                       ? 0
                       : 2;
        });
        QCOMPARE(code, 0);
        QVERIFY(!hasStoredSessionFile());

        // A folder in the file's place: the cause in the launcher's words,
        // with the file (the system's English text goes to the log).
        QVERIFY(QDir().mkpath(storedSessionPath() + "/x"));
        QVERIFY(!storeSession("token", "a@b.test", &failure));
        QVERIFY(!failure.protection);
        QCOMPARE(failure.write.code, EISDIR);
        QCOMPARE(describeStoreFailure(storedSessionPath(), failure),
                 storedSessionPath() + ": a folder is in the way");
        QVERIFY(!storeDeviceToken(QString(), &failure));
        QVERIFY(!failure.isSet());

        StoreFailure protection;
        protection.protection = true;
        QCOMPARE(describeStoreFailure(storedSessionPath(), protection),
                 "the protection key " + DataProtection::secretFilePath() +
                     " could not be read or created");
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

    // The stored files are never readable by another account while their
    // content is written (under umask 0, where a file made with the default
    // mode would be open to everyone), not only once they are in place.
    void storedFilesAreOwnerOnlyWhileWritten()
    {
        const mode_t previous = ::umask(0);
        g_watch = {};
        g_watch.armed = true;
        const bool stored = storeSession("tok") && storeDeviceToken("dev");
        g_watch.armed = false;
        ::umask(previous);
        QVERIFY(stored);
        // Writes into the stored files' folder: to their names, their
        // temporary names, or a file that has no name yet ("#<inode>").
        const QString folder = QFileInfo(storedSessionPath()).absolutePath();
        int seen = 0;
        for (const auto &[path, mode] : std::as_const(g_watch.written)) {
            const QFileInfo info(QFile::decodeName(path));
            const QString name = info.fileName();
            if (info.absolutePath() != folder ||
                !(name.startsWith("session.bin") || name.startsWith("device.bin") ||
                  name.startsWith('#')))
                continue;
            ++seen;
            QVERIFY2(mode == 0600,
                     qPrintable(name + " written with mode " + QString::number(mode, 8)));
        }
        QVERIFY(seen >= 2); // both files
        QCOMPARE(mode(storedSessionPath()), 0600);
        QCOMPARE(mode(deviceTokenPath()), 0600);
    }

    // A protection secret that cannot be read now is a passing fault: the
    // stored sign-in stays and opens again once the secret is readable.
    void unreadableSecretKeepsTheStoredSignIn()
    {
        const int result = runAsNobody([] {
            if (!storeSession("tok") || !storeDeviceToken("dev"))
                return 1;
            const QByteArray secret = QFile::encodeName(DataProtection::secretFilePath());
            if (::chmod(secret.constData(), 0) != 0)
                return 2;
            StoredLoad outcome = StoredLoad::Loaded;
            if (!loadStoredSession(&outcome).isEmpty() || outcome != StoredLoad::Unavailable)
                return 3;
            if (!loadDeviceToken().isEmpty())
                return 4;
            if (!QFileInfo::exists(storedSessionPath()) || !QFileInfo::exists(deviceTokenPath()))
                return 5;
            // Storing now fails and leaves the secret alone.
            if (storeSession("other"))
                return 6;
            if (::chmod(secret.constData(), 0600) != 0)
                return 7;
            if (loadStoredSession(&outcome) != QLatin1String("tok") ||
                outcome != StoredLoad::Loaded)
                return 8;
            if (loadDeviceToken() != QLatin1String("dev"))
                return 9;
            return 0;
        });
        QVERIFY2(result != -1, "no unprivileged user to run the check as");
        QCOMPARE(result, 0);
    }

    // A sign-out in a configuration folder this user cannot write into:
    // the stored sign-in stays, erased where the file allows it and noted
    // as signed out, so no later read takes it for a sign-in. A sign-in
    // stored since is read again, and a start once the folder can be
    // written removes what the sign-out left. (Root ignores permissions, so
    // this runs as another user.)
    void signOutInAReadOnlyFolder()
    {
        const int result = runAsNobody([] {
            const QByteArray folder =
                QFile::encodeName(QFileInfo(storedSessionPath()).absolutePath());
            for (const bool fileWritable : {true, false}) {
                if (!storeSession("tok", "a@example.test", nullptr))
                    return 1;
                if (!fileWritable && ::chmod(QFile::encodeName(storedSessionPath()), 0400) != 0)
                    return 2;
                if (::chmod(folder.constData(), 0500) != 0)
                    return 3;
                const StoredSessionRemoval removal = removeStoredSessionAtSignOut();
                if (removal.removed || removal.error != EACCES || !removal.marked ||
                    removal.emptied != fileWritable)
                    return 4;
                if ((QFileInfo(storedSessionPath()).size() == 0) != fileWritable)
                    return 5;
                if (hasStoredSessionFile())
                    return 6;
                StoredLoad outcome = StoredLoad::Loaded;
                if (!loadStoredSession(&outcome).isEmpty() || outcome != StoredLoad::Missing)
                    return 7;
                // Still read-only: the start leaves both where they are.
                tidySignedOutSession();
                if (!QFileInfo::exists(storedSessionPath()) ||
                    !QFileInfo::exists(signedOutMarkPath()))
                    return 8;
                if (::chmod(folder.constData(), 0700) != 0 ||
                    ::chmod(QFile::encodeName(storedSessionPath()), 0600) != 0)
                    return 9;
                if (fileWritable) {
                    // A sign-in stored since is a sign-in again.
                    if (!storeSession("new", "a@example.test", nullptr) ||
                        QFileInfo::exists(signedOutMarkPath()))
                        return 10;
                    if (loadStoredSession(&outcome) != QLatin1String("new") ||
                        outcome != StoredLoad::Loaded)
                        return 11;
                    clearStoredSession();
                } else {
                    tidySignedOutSession();
                    if (QFileInfo::exists(storedSessionPath()) ||
                        QFileInfo::exists(signedOutMarkPath()))
                        return 12;
                }
            }
            // Nothing stored, or a folder in its place: nothing to do, nothing said.
            if (!removeStoredSessionAtSignOut().removed)
                return 13;
            if (!QDir().mkpath(storedSessionPath()) || !removeStoredSessionAtSignOut().removed ||
                QFileInfo::exists(signedOutMarkPath()))
                return 14;
            return 0;
        });
        QVERIFY2(result != -1, "no unprivileged user to run the check as");
        QCOMPARE(result, 0);
    }

    // The note of an earlier sign-out names what session.bin held then: a
    // sign-in stored since (the note could not be removed with it) is kept
    // and read, and the note goes; the file the note names is not.
    void noteOfAnEarlierSignOutNamesItsOwnFile()
    {
        QVERIFY(storeSession("new", "a@example.test", nullptr));
        QVERIFY(QDir().mkpath(QFileInfo(signedOutMarkPath()).absolutePath()));
        const auto note = [](const QByteArray &content) {
            writeRaw(signedOutMarkPath(),
                     QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex() + "\n");
        };
        note("an earlier session.bin");
        QVERIFY(hasStoredSessionFile());
        tidySignedOutSession();
        QVERIFY(QFileInfo::exists(storedSessionPath()));
        QVERIFY(!QFileInfo::exists(signedOutMarkPath()));
        note("an earlier session.bin");
        StoredLoad outcome = StoredLoad::Missing;
        QCOMPARE(loadStoredSession(&outcome), QString("new"));
        QCOMPARE(outcome, StoredLoad::Loaded);
        QVERIFY(!QFileInfo::exists(signedOutMarkPath()));

        // The note of this very file: signed out.
        QFile file(storedSessionPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        note(file.readAll());
        QVERIFY(!hasStoredSessionFile());
        QVERIFY(loadStoredSession(&outcome).isEmpty());
        QCOMPARE(outcome, StoredLoad::Missing);
        QVERIFY(!QFileInfo::exists(storedSessionPath()));
    }

    void secretThatIsNoFileKeepsTheStoredSignIn()
    {
        QVERIFY(storeSession("tok"));
        QVERIFY(storeDeviceToken("dev"));
        const QString secret = DataProtection::secretFilePath();
        const QString aside = secret + ".kept";
        QVERIFY(QFile::rename(secret, aside));
        QVERIFY(QDir().mkpath(secret));
        LogCapture log;
        StoredLoad outcome = StoredLoad::Loaded;
        QCOMPARE(loadStoredSession(&outcome), QString());
        QCOMPARE(outcome, StoredLoad::Unavailable);
        QCOMPARE(loadDeviceToken(), QString());
        QVERIFY(hasStoredSessionFile());
        QVERIFY(QFileInfo::exists(deviceTokenPath()));
        QVERIFY(log.contains("Stored session kept: the protection secret cannot be read now"));
        QVERIFY(log.contains("Device token kept: the protection secret cannot be read now"));
        QVERIFY(QDir(secret).removeRecursively());
        QVERIFY(QFile::rename(aside, secret));
        QCOMPARE(loadStoredSession(&outcome), QString("tok"));
        QCOMPARE(outcome, StoredLoad::Loaded);
        QCOMPARE(loadDeviceToken(), QString("dev"));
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
        QCOMPARE(log.messages(),
                 (QStringList{
                     "Stored session belongs to another user account or computer - discarding it",
                     "Device token belongs to another user account or computer - discarding it"}));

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
        // The line names the reason.
        QCOMPARE(log.messages(), QStringList{"Could not write the stored session: " +
                                             storedSessionPath() + ": " + qt_error_string(EISDIR)});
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

/*
 * Runs protect() and unprotect() against real files on disk, along with the machine id lookup they
 * depend on. Before each test function or data row, init() points the lookup at a file with a
 * fixed id, and cleanup() drops that override again. The secret file at secretFilePath() outlives
 * a single test, so tests that delete, rewrite or move it must leave something the next one can
 * work with. A failed call returns an empty array; on the unprotect side only the ok flag or the
 * UnprotectResult tells that from an empty plaintext.
 */
#include "TestEnvironment.h"

#include "platform/DataProtection.h"
#include "platform/MachineId.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

// The Linux stand-in for the Windows data protection: what binds a blob to
// this user, this computer, one purpose and its associated data.
class TestDataProtection : public QObject {
    Q_OBJECT

    QTemporaryDir ids;

    // Gives the path of the written file, or an empty string if it cannot be opened. An existing
    // file of that name is truncated, so data rows can reuse names. The content is flushed when
    // file is destroyed on return, before the caller can pass the path on.
    QString writeId(const QString &name, const QByteArray &content)
    {
        const QString path = ids.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write(content);
        return path;
    }

private Q_SLOTS:
    void init()
    {
        setMachineIdFilesForTesting({writeId("machine-id", "0123456789abcdef0123456789abcdef\n")});
    }
    void cleanup() { setMachineIdFilesForTesting({}); }

    void machineId_data()
    {
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("second");
        QTest::addColumn<QByteArray>("guid");
        // Upper case digits and the trailing newline must not matter: the 32 digits come out in
        // lower case, grouped 8-4-4-4-12.
        QTest::newRow("first file")
            << QByteArray("0123456789ABCDEF0123456789abcdef\n") << QByteArray()
            << QByteArray("01234567-89ab-cdef-0123-456789abcdef");
        // The first file exists but is empty, so the lookup has to go on to the second, which here
        // ends without a newline.
        QTest::newRow("fallback") << QByteArray("")
                                  << QByteArray("ffffffffeeeeddddccccbbbbbbbbbbbb")
                                  << QByteArray("ffffffff-eeee-dddd-cccc-bbbbbbbbbbbb");
        // Neither text is 32 hex digits and the third path does not exist, so the result is empty
        // rather than a partial id.
        QTest::newRow("not an id")
            << QByteArray("uninitialized\n") << QByteArray("12") << QByteArray();
    }
    void machineId()
    {
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, second);
        QFETCH(QByteArray, guid);
        setMachineIdFilesForTesting(
            {writeId("a", first), writeId("b", second), ids.filePath("missing")});
        QCOMPARE(machineIdGuid(), guid);
    }

    void roundTripAndWhatBindsIt()
    {
        // The explicit length counts 14 ASCII characters plus the two bytes of one UTF-8 letter,
        // so bytes above 0x7f are part of the round trip.
        const QByteArray secret("refresh-token-\xc3\xa4", 16);
        const QByteArray blob = DataProtection::protect(secret, "purpose-a", "entropy");
        QVERIFY(!blob.isEmpty());
        QVERIFY(!blob.contains("refresh-token"));
        // A fresh nonce every time.
        QVERIFY(DataProtection::protect(secret, "purpose-a", "entropy") != blob);

        bool ok = false;
        QCOMPARE(DataProtection::unprotect(blob, "purpose-a", "entropy", &ok), secret);
        QVERIFY(ok);

        // ok is still true from the successful call, so the check after this one proves that a
        // failure resets it.
        QVERIFY(DataProtection::unprotect(blob, "purpose-b", "entropy", &ok).isEmpty());
        QVERIFY(!ok);
        QVERIFY(DataProtection::unprotect(blob, "purpose-a", "other", &ok).isEmpty());
        QVERIFY(!ok);
        // Flips a single bit at the start, at two places further in and in the last byte; each
        // change alone must make the blob unreadable.
        for (int at : {0, 5, 10, int(blob.size()) - 1}) {
            QByteArray damaged = blob;
            damaged[at] = char(damaged[at] ^ 0x01);
            QVERIFY(DataProtection::unprotect(damaged, "purpose-a", "entropy", &ok).isEmpty());
            QVERIFY(!ok);
        }
        QVERIFY(DataProtection::unprotect(blob.left(20), "purpose-a", "entropy", &ok).isEmpty());
        QVERIFY(!ok);

        // Another computer.
        setMachineIdFilesForTesting({writeId("other", "ffffffffffffffffffffffffffffffff")});
        // The secret file is the same as before, so the refusal comes from the id alone. It also
        // shows that a changed id takes effect within the running process.
        QVERIFY(DataProtection::unprotect(blob, "purpose-a", "entropy", &ok).isEmpty());
        QVERIFY(!ok);

        // An empty plaintext is a success, told apart by ok.
        const QByteArray empty = DataProtection::protect({}, "p", {});
        // An empty return from protect() means failure, so even an empty plaintext must give a
        // blob with some bytes in it.
        QVERIFY(!empty.isEmpty());
        QVERIFY(DataProtection::unprotect(empty, "p", {}, &ok).isEmpty());
        QVERIFY(ok);
    }

    void withoutMachineIdItStillWorksOnThisComputer()
    {
        setMachineIdFilesForTesting({ids.filePath("missing")});
        QVERIFY(machineIdGuid().isEmpty());
        const QByteArray blob = DataProtection::protect("x", "p", "e");
        bool ok = false;
        QCOMPARE(DataProtection::unprotect(blob, "p", "e", &ok), QByteArray("x"));
        QVERIFY(ok);
    }

    void perUserSecret()
    {
        const QString path = DataProtection::secretFilePath();
        QVERIFY(path.startsWith(qEnvironmentVariable("XDG_DATA_HOME")));
        // Forces the next protect() to create the secret itself. The result is ignored because the
        // file may not exist yet.
        QFile::remove(path);
        const QByteArray blob = DataProtection::protect("x", "p", "e");
        QVERIFY(!blob.isEmpty());
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        // The mask drops the file type bits: a regular file's 0100600 becomes 0600, readable and
        // writable by the owner only.
        QCOMPARE(int(st.st_mode & 0777), 0600);
        QCOMPARE(int(st.st_size), 32);
        // No temporary file is left beside it.
        QCOMPARE(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files).size(), 1);

        // A secret that others may read is not used.
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner |
                                                QFile::ReadGroup | QFile::ReadOther));
        bool ok = true;
        QVERIFY(DataProtection::unprotect(blob, "p", "e", &ok).isEmpty());
        QVERIFY(!ok);
        // protect() refuses as well, instead of quietly replacing the exposed secret.
        QVERIFY(DataProtection::protect("x", "p", "e").isEmpty());

        // Another secret (another account's, or a new one) opens nothing old.
        QVERIFY(QFile::remove(path));
        // unprotect() makes a new secret when none exists, which the last check of this test
        // confirms, yet the old blob stays closed.
        QVERIFY(DataProtection::unprotect(blob, "p", "e", &ok).isEmpty());
        QVERIFY(!ok);
        QVERIFY(QFileInfo::exists(path));
    }

    // A secret of the wrong size would refuse every protection for good: it
    // is kept under another name, reported, and a new secret is made.
    void wrongSizeSecretIsSetAside_data()
    {
        QTest::addColumn<int>("size");
        QTest::newRow("empty") << 0;
        QTest::newRow("one byte short") << 31;
        QTest::newRow("one byte long") << 33;
    }
    void wrongSizeSecretIsSetAside()
    {
        QFETCH(int, size);
        // Static, so the lambda can reach it without a capture; it therefore keeps its content
        // between data rows and has to be cleared.
        static QStringList notices;
        notices.clear();
        DataProtection::setNoticeSink([](const QString &text) { notices.append(text); });
        const QString path = DataProtection::secretFilePath();
        QDir folder = QFileInfo(path).absoluteDir();
        // Removes what earlier rows set aside, so that the count of one below belongs to this row.
        for (const QString &name : folder.entryList({"protection.key.bad-*"}, QDir::Files))
            QVERIFY(folder.remove(name));
        const QByteArray old(size, 'k');
        {
            // The block closes the file, so the bytes are on disk before protect() reads them.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(file.write(old), qint64(size));
            // With owner-only permissions the size is the only thing wrong; a file open to others
            // would be refused for that instead.
            QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        }
        const QByteArray blob = DataProtection::protect("x", "p", "e");
        QVERIFY(!blob.isEmpty());
        QCOMPARE(QFileInfo(path).size(), 32);
        const QStringList aside = folder.entryList({"protection.key.bad-*"}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        QFile kept(folder.filePath(aside.first()));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), old);
        QCOMPARE(notices.size(), 1);
        // The notice must name the file that was set aside, so that the user can find it.
        QVERIFY2(notices.first().contains("wrong size") && notices.first().contains(aside.first()),
                 qPrintable(notices.first()));
        DataProtection::UnprotectResult result;
        QCOMPARE(DataProtection::unprotect(blob, "p", "e", &result), QByteArray("x"));
        QCOMPARE(result, DataProtection::UnprotectResult::Opened);
        DataProtection::setNoticeSink(nullptr);
    }

    // Only a blob that does not open with a readable secret is refused as
    // another's; a secret that cannot be read is a fault of the moment.
    void unprotectTellsAnUnreadableSecretApart()
    {
        const QString path = DataProtection::secretFilePath();
        const QByteArray blob = DataProtection::protect("x", "p", "e");
        QVERIFY(!blob.isEmpty());
        DataProtection::UnprotectResult result;
        QVERIFY(DataProtection::unprotect(blob, "q", "e", &result).isEmpty());
        QCOMPARE(result, DataProtection::UnprotectResult::DoesNotOpen);
        QVERIFY(DataProtection::unprotect("garbage", "p", "e", &result).isEmpty());
        QCOMPARE(result, DataProtection::UnprotectResult::DoesNotOpen);

        QVERIFY(QFile::rename(path, path + ".away"));
        // A directory at this path exists but cannot be read as a secret, which differs from a
        // missing file, where a new secret would be made.
        QVERIFY(QDir().mkpath(path)); // no file at all in its place
        QVERIFY(DataProtection::unprotect(blob, "p", "e", &result).isEmpty());
        QCOMPARE(result, DataProtection::UnprotectResult::SecretUnavailable);
        QVERIFY(DataProtection::protect("y", "p", "e").isEmpty());
        QVERIFY(QFileInfo(path).isDir()); // left alone
        // QFile::rename() does not overwrite, so the directory has to go before the secret can
        // move back.
        QVERIFY(QDir(path).removeRecursively());
        QVERIFY(QFile::rename(path + ".away", path));
        // The same blob opens again once the secret is back, so the failed calls changed nothing
        // for good.
        QCOMPARE(DataProtection::unprotect(blob, "p", "e", &result), QByteArray("x"));
        QCOMPARE(result, DataProtection::UnprotectResult::Opened);
    }
};

QUARNS_TEST_MAIN(TestDataProtection)
#include "tst_dataprotection.moc"

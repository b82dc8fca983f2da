/*
 * Writes small desktop entries and checks which folder InstallRecord reads from them. folderOf
 * gets the path of an entry in a temporary folder, while namesFolder finds the records itself, so
 * its test steers it through XDG_DATA_DIRS and the record that TestInstallRecord writes.
 */
#include "InstallRecordFile.h"
#include "TestEnvironment.h"

#include "platform/InstallRecord.h"

#include <QTemporaryDir>

// Which folder an installation record names, by Path= or else by Exec='s
// program, as the repair program reads it; and that records of the user and
// of the machine both count.
class InstallRecordTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this after each test function and data row, even a failed one, so a record or
    // variable left by an early return does not reach the next.
    void cleanup()
    {
        TestInstallRecord::remove();
        qunsetenv("XDG_DATA_DIRS");
    }

    void folderOfAnEntry_data()
    {
        QTest::addColumn<QByteArray>("lines");
        QTest::addColumn<QString>("folder");
        QTest::newRow("Path") << QByteArray("Path=/opt/quarns/lib\nExec=/elsewhere/x\n")
                              << "/opt/quarns/lib";
        QTest::newRow("Path with a trailing slash and dots")
            << QByteArray("Path=/opt/quarns/./lib/\n") << "/opt/quarns/lib";
        QTest::newRow("escaped blank") << QByteArray("Path=/opt/my\\sgames\n") << "/opt/my games";
        QTest::newRow("first Path counts") << QByteArray("Path=/first\nPath=/second\n") << "/first";
        // An empty Path= still counts as present: the result is empty and Exec= is not used
        // instead.
        QTest::newRow("empty Path names nothing")
            << QByteArray("Path=\nExec=/opt/q/RerideDudaRuvedidi\n") << "";
        // The argument goes first, then the program's name, which leaves /opt/q.
        QTest::newRow("Exec's folder")
            << QByteArray("Exec=/opt/q/RerideDudaRuvedidi --autostart\n") << "/opt/q";
        // The blank inside the quotes belongs to the program's path and does not end it.
        QTest::newRow("quoted Exec with a blank")
            << QByteArray("Exec=\"/opt/my q/RerideDudaRuvedidi\" %u\n") << "/opt/my q";
        QTest::newRow("program without a folder") << QByteArray("Exec=RerideDudaRuvedidi\n") << "";
        QTest::newRow("neither") << QByteArray("Name=Other\n") << "";
    }
    void folderOfAnEntry()
    {
        QFETCH(QByteArray, lines);
        QFETCH(QString, folder);
        QTemporaryDir dir;
        const QString file = dir.filePath("entry.desktop");
        QVERIFY(TestInstallRecord::writeLines(file, lines));
        QCOMPARE(InstallRecord::folderOf(file), folder);
    }

    void keysOutsideTheMainGroupDoNotCount()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("entry.desktop");
        QVERIFY(
            TestInstallRecord::writeLines(file, "Name=Q\n[Desktop Action repair]\nPath=/opt/q\n"));
        // Path= stands under a second group and there is no Exec= to turn to, so the answer is
        // empty, as it is for a file that does not exist.
        QCOMPARE(InstallRecord::folderOf(file), QString());
        QCOMPARE(InstallRecord::folderOf(dir.filePath("missing.desktop")), QString());
    }

    void namesTheFolderOfTheUserOrTheMachine()
    {
        QTemporaryDir machine;
        // Set before the first question, so that records installed on the computer cannot decide
        // the answers.
        qputenv("XDG_DATA_DIRS", QFile::encodeName(machine.path()));
        QVERIFY(!InstallRecord::namesFolder("/opt/q"));
        QVERIFY(!InstallRecord::namesFolder(QString()));

        QVERIFY(TestInstallRecord::write("/opt/q"));
        QVERIFY(InstallRecord::namesFolder("/opt/q"));
        // A trailing slash makes no difference, but the whole path must match: neither the longer
        // /opt/qq nor the parent /opt counts.
        QVERIFY(InstallRecord::namesFolder("/opt/q/"));
        QVERIFY(!InstallRecord::namesFolder("/opt/qq"));
        QVERIFY(!InstallRecord::namesFolder("/opt"));
        TestInstallRecord::remove();

        // The user's record is gone by now, so only this one, in the applications folder below
        // XDG_DATA_DIRS, can give the next answer.
        QVERIFY(TestInstallRecord::writeLines(machine.path() + "/applications/" +
                                                  InstallRecord::kEntryName,
                                              "Path=/usr/local/lib/RerideDudaRuvedidi\n"));
        QVERIFY(InstallRecord::namesFolder("/usr/local/lib/RerideDudaRuvedidi"));
        QVERIFY(!InstallRecord::namesFolder("/opt/q"));
    }
};

QUARNS_TEST_MAIN(InstallRecordTest)
#include "tst_installrecord.moc"

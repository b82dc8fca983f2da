#include "PrivateMount.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

// Downloads keep the disk's reserve free, all of them together: a game file
// whose size nobody named may take only what its disk can spare (a host that
// sends without end is stopped there, with the reason in the launcher's
// words, before the disk is full), two of them at once share it, and so
// does the launcher's installer without a size; a size named beyond the
// disk, and a game that does not fit, are refused before anything is
// fetched; a file or a game that fits arrives whole, and so do the files of
// a verification that fits by what the disk holds more while they replace
// the damaged ones, one file at a time where the disk holds no more.
// Checked in a program of its own on a small file system of its own.
class TestDownloadSpace : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void downloadsKeepTheDisksReserve_data()
    {
        QTest::addColumn<QString>("host");
        QTest::newRow("sends without end") << "endless";
        QTest::newRow("fits") << "fits";
        QTest::newRow("two without end at once") << "two";
        QTest::newRow("a size named beyond the disk") << "named";
        QTest::newRow("installer without a size") << "installer";
        QTest::newRow("game that does not fit") << "install";
        QTest::newRow("verification that fits by what the disk holds more") << "verify";
        QTest::newRow("verification one file at a time, 148 KiB to spare") << "tight";
        QTest::newRow("verification one file at a time, downloads on the disk too") << "tight-here";
    }
    void downloadsKeepTheDisksReserve()
    {
        QFETCH(QString, host);
        const QString probe = TestEnvironment::builtProgram("tests/updates/download_space_probe");
        QVERIFY2(QFile::exists(probe), qPrintable(probe));
        QTemporaryDir disk;
        QVERIFY(disk.isValid());
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(probe, {disk.path(), host});
        QVERIFY(process.waitForFinished(60000));
        const QString output = QString::fromUtf8(process.readAllStandardOutput().trimmed());
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        if (process.exitCode() == kNoPrivateMount)
            QSKIP("no file system of its own can be mounted here");
        QVERIFY2(process.exitCode() == 0, qPrintable(output));
        // The small disk was the program's alone.
        QCOMPARE(
            QDir(disk.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList());
    }
};

QUARNS_TEST_MAIN(TestDownloadSpace)
#include "tst_downloadspace.moc"

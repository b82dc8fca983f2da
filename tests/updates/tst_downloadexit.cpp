#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

// No thread of a download (its transfer, its file writer, its digest)
// outlives the program: a program that ends within milliseconds of failed
// transfers, whether it leaves main or calls exit(), ends cleanly every
// time, none of their threads is left once the application object is gone,
// and the removal of a failed download's file is finished (nothing named
// "<file>.removing-<random>" is left). Checked in a program of its own,
// since a test framework's application lives until the very end.
class TestDownloadExit : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void endRightAfterFailedTransfers_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("leaving main") << "return";
        QTest::newRow("exit()") << "exit";
    }
    void endRightAfterFailedTransfers()
    {
        QFETCH(QString, how);
        const QString probe = TestEnvironment::builtProgram("tests/updates/download_exit_probe");
        QVERIFY2(QFile::exists(probe), qPrintable(probe));
        for (int round = 0; round < 20; ++round) {
            QTemporaryDir downloads;
            QVERIFY(downloads.isValid());
            QProcess process;
            process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            process.start(probe, {how, downloads.path()});
            QVERIFY(process.waitForFinished(30000));
            const QByteArray output = process.readAllStandardOutput().trimmed();
            const QString what =
                QStringLiteral("round %1: %2").arg(round).arg(QString::fromUtf8(output));
            QVERIFY2(process.exitStatus() == QProcess::NormalExit, qPrintable(what));
            QVERIFY2(process.exitCode() == 0, qPrintable(what));
            QVERIFY2(output.startsWith("failed "), qPrintable(what));
            const QStringList left =
                QDir(downloads.path()).entryList({"*.removing-*"}, QDir::Files | QDir::Hidden);
            QVERIFY2(left.isEmpty(), qPrintable(what + ": left " + left.join(", ")));
        }
    }
};

QUARNS_TEST_MAIN(TestDownloadExit)
#include "tst_downloadexit.moc"

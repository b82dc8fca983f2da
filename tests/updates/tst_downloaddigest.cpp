#include "TestEnvironment.h"

#include "updates/DownloadDigest.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>

namespace {

QString sha256(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QByteArray pattern(int size, int seed)
{
    QByteArray out(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        out[i] = char((i * 7 + seed) ^ (i >> 9));
    return out;
}

QString waitForResult(const DownloadDigest &digest)
{
    QFuture<QString> result = digest.result();
    result.waitForFinished();
    return result.result();
}

} // namespace

// The digest of a download as its blocks are written: in pieces, from a
// resumed part, started again, and without a whole file.
class TestDownloadDigest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each step: "+<size>" adds a block, "part:<size>" the file's first
    // bytes, "restart" empties the file.
    void digestIsTheFilesDigest_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::newRow("one block") << QStringList{"+300000"};
        QTest::newRow("many blocks") << QStringList{"+1", "+65536", "+131072", "+7", "+200000"};
        QTest::newRow("more than the queue holds")
            << QStringList{"+3000000", "+3000000", "+3000000"};
        QTest::newRow("nothing") << QStringList{};
        QTest::newRow("resumed part") << QStringList{"part:250000", "+100000"};
        QTest::newRow("part of more than one read") << QStringList{"part:2500000", "+10"};
        QTest::newRow("started again") << QStringList{"+5000", "restart", "+7000"};
        QTest::newRow("part, then started again") << QStringList{"part:250000", "restart", "+9000"};
    }
    void digestIsTheFilesDigest()
    {
        QFETCH(QStringList, steps);
        QTemporaryDir dir;
        const QString path = dir.filePath("file.bin");
        const QByteArray onDisk = pattern(3 * 1024 * 1024, 3);
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(onDisk);
        }
        QByteArray expected;
        DownloadDigest digest;
        int seed = 0;
        for (const QString &step : std::as_const(steps)) {
            if (step.startsWith("+")) {
                const QByteArray block = pattern(step.mid(1).toInt(), ++seed);
                digest.add(block);
                expected += block;
            } else if (step.startsWith("part:")) {
                const int size = step.mid(5).toInt();
                digest.addFilePart(path, size);
                expected += onDisk.left(size);
            } else {
                digest.restart();
                expected.clear();
            }
        }
        digest.finish();
        QCOMPARE(waitForResult(digest), sha256(expected));
    }

    // A part that is not on disk as announced gives no digest, unless the
    // file starts again after it.
    void partShorterThanAnnouncedIsNoDigest()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("short.bin");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(pattern(1000, 1));
        file.close();
        {
            DownloadDigest digest;
            digest.addFilePart(path, 5000);
            digest.add(pattern(100, 2));
            digest.finish();
            QCOMPARE(waitForResult(digest), QString());
        }
        {
            DownloadDigest digest;
            digest.addFilePart(dir.filePath("missing.bin"), 5000);
            digest.finish();
            QCOMPARE(waitForResult(digest), QString());
        }
        DownloadDigest digest;
        digest.addFilePart(path, 5000);
        digest.restart();
        digest.add(pattern(100, 2));
        digest.finish();
        QCOMPARE(waitForResult(digest), sha256(pattern(100, 2)));
    }

    // Cancelled, or gone before its end: the result comes, and is empty.
    void noDigestWithoutAnEnd()
    {
        QFuture<QString> result;
        {
            DownloadDigest digest;
            digest.add(pattern(100000, 1));
            result = digest.result();
        }
        result.waitForFinished();
        QCOMPARE(result.result(), QString());

        DownloadDigest digest;
        digest.add(pattern(100000, 1));
        digest.cancel();
        digest.add(pattern(100000, 2));
        digest.finish();
        QCOMPARE(waitForResult(digest), QString());

        // Its result cancelled: it stops, also after the end, and a feeder
        // is never held.
        {
            DownloadDigest stopped;
            QFuture<QString> result = stopped.result();
            result.cancel();
            for (int i = 0; i < 8; ++i)
                stopped.add(pattern(1024 * 1024, i));
            stopped.finish();
            result.waitForFinished();
            QVERIFY(result.isCanceled());
        }

        // A cancel after the end (the writer letting go) keeps the digest.
        DownloadDigest whole;
        whole.add(pattern(100000, 1));
        whole.finish();
        whole.cancel();
        QCOMPARE(waitForResult(whole), sha256(pattern(100000, 1)));
    }
};

QUARNS_TEST_MAIN(TestDownloadDigest)
#include "tst_downloaddigest.moc"

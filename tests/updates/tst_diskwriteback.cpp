#include "TestEnvironment.h"

#include "updates/DiskWriteBack.h"
#include "updates/DownloadFileWriter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

namespace {

int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd"))
                   .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                   .size());
}

// A disk whose data sync does not return until it is let go, as a virtual
// disk's host that writes out its cache. The syncs share its state, so a
// failed test that leaves them running reaches nothing gone.
class StuckSync {
public:
    ~StuckSync() { letGo(); }

    DiskWriteBack::DataSync sync()
    {
        return [state = m_state](int fd, FileWriteError *) {
            std::unique_lock lock(state->mutex);
            state->synced.append(QFile::symLinkTarget(QStringLiteral("/proc/self/fd/%1").arg(fd)));
            ++state->waiting;
            state->changed.notify_all();
            state->changed.wait(lock, [&state] { return state->free; });
            --state->waiting;
            return true;
        };
    }
    void letGo()
    {
        const std::lock_guard lock(m_state->mutex);
        m_state->free = true;
        m_state->changed.notify_all();
    }
    bool waitForSync()
    {
        std::unique_lock lock(m_state->mutex);
        return m_state->changed.wait_for(lock, std::chrono::seconds(10),
                                         [this] { return m_state->waiting > 0; });
    }
    QStringList synced()
    {
        const std::lock_guard lock(m_state->mutex);
        return m_state->synced;
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool free = false;
        int waiting = 0;
        QStringList synced;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// A descriptor of a file of its own in dir, as a writer hands it over.
int descriptorOf(const QTemporaryDir &dir, int number)
{
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("f%1").arg(number)));
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    [[maybe_unused]] const ssize_t written = ::write(fd, "bytes", 5);
    return fd;
}

} // namespace

// What the writers of a game's files leave to the disk's write-back and its
// syncs while the next files arrive.
class TestDiskWriteBack : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void writersNeverWaitForTheSync()
    {
        QTemporaryDir dir;
        const int before = openDescriptors();
        StuckSync disk;
        auto writeBack = std::make_shared<DiskWriteBack>(1, disk.sync());
        std::atomic_int closed{0};
        const auto writeFile = [&](int number) {
            auto file = std::make_unique<QFile>(dir.filePath(QStringLiteral("w%1").arg(number)));
            QVERIFY(file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered));
            DownloadFileWriter::Reports reports;
            reports.closed = [&closed](bool ok) {
                if (ok)
                    ++closed;
            };
            DownloadFileWriter writer(std::move(file), {}, std::move(reports), {}, 0, writeBack);
            writer.write(QByteArray(100000, 'x'));
            writer.close();
        };
        writeFile(0);
        // The first file's sync holds the disk; the next files are written
        // and closed all the same.
        QVERIFY(disk.waitForSync());
        for (int i = 1; i <= 20; ++i)
            writeFile(i);
        QTRY_COMPARE_WITH_TIMEOUT(closed.load(), 21, 10000);
        QCOMPARE(disk.synced().size(), 1);
        QVERIFY(disk.synced().first().endsWith(QLatin1String("/w0")));
        disk.letGo();
        writeBack.reset();
        // Each file was synced (a stretch of one byte) and let go of.
        QTRY_COMPARE_WITH_TIMEOUT(openDescriptors(), before, 10000);
        QCOMPARE(disk.synced().size(), 21);
        for (int i = 0; i <= 20; ++i)
            QCOMPARE(QFileInfo(dir.filePath(QStringLiteral("w%1").arg(i))).size(), 100000);
    }

    // parts handed over, each of bytes; the syncs that follow.
    void syncsEachStretch_data()
    {
        QTest::addColumn<int>("parts");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<qint64>("stretch");
        QTest::addColumn<int>("syncs");
        QTest::newRow("a sync each third part") << 10 << qint64(100) << qint64(250) << 3;
        QTest::newRow("one part of many stretches") << 1 << qint64(1000) << qint64(250) << 1;
        QTest::newRow("less than a stretch") << 4 << qint64(50) << qint64(250) << 0;
        QTest::newRow("never") << 5 << qint64(100) << qint64(0) << 0;
    }
    void syncsEachStretch()
    {
        QFETCH(int, parts);
        QFETCH(qint64, bytes);
        QFETCH(qint64, stretch);
        QFETCH(int, syncs);
        QTemporaryDir dir;
        const int before = openDescriptors();
        StuckSync disk;
        disk.letGo();
        auto writeBack = std::make_shared<DiskWriteBack>(stretch, disk.sync());
        for (int i = 0; i < parts; ++i)
            writeBack->take(descriptorOf(dir, i), 0, bytes);
        writeBack.reset();
        QTRY_COMPARE_WITH_TIMEOUT(openDescriptors(), before, 10000);
        const QStringList synced = disk.synced();
        QCOMPARE(synced.size(), syncs);
        for (const QString &file : synced)
            QVERIFY2(file.startsWith(QDir(dir.path()).canonicalPath()), qPrintable(file));
    }

    // A sync that takes long holds at most kMaxWaiting files open, of all
    // installations together; what comes beyond is left to the system's
    // write-back, and every descriptor is closed in the end.
    void longSyncHoldsFewFilesOpen()
    {
        QTemporaryDir dir;
        const int before = openDescriptors();
        StuckSync disk;
        auto writeBack = std::make_shared<DiskWriteBack>(1, disk.sync());
        auto otherGame = std::make_shared<DiskWriteBack>(1, disk.sync());
        writeBack->take(descriptorOf(dir, 0), 0, 5);
        QVERIFY(disk.waitForSync());
        for (int i = 1; i <= DiskWriteBack::kMaxWaiting + 50; ++i)
            (i % 2 ? writeBack : otherGame)->take(descriptorOf(dir, i), 0, 5);
        // The one being synced and those waiting: no more than the bound
        // for all installations together.
        QCOMPARE(openDescriptors(), before + DiskWriteBack::kMaxWaiting);
        disk.letGo();
        writeBack.reset();
        otherGame.reset();
        QTRY_COMPARE_WITH_TIMEOUT(openDescriptors(), before, 10000);
    }
};

QUARNS_TEST_MAIN(TestDiskWriteBack)
#include "tst_diskwriteback.moc"

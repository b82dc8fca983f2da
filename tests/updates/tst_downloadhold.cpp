#include "TestEnvironment.h"

#include "devserver/DevServer.h"
#include "devserver/FilesArea.h"
#include "platform/HeldFile.h"
#include "updates/DownloadManager.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// A download's file lies in a folder that the user's launchers in other
// login sessions share: it is held from the start of its transfer until its
// owner is done with it (paused and arrived too), and one that another
// launcher holds is never written.
class TestDownloadHold : public QObject {
    Q_OBJECT

    std::unique_ptr<DevServer> server;
    FilesArea *files = nullptr;
    std::unique_ptr<QTemporaryDir> dir;
    const QByteArray content = QByteArray(300000, 'x');

    static QByteArray readFile(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private Q_SLOTS:
    void init()
    {
        server = std::make_unique<DevServer>(DevServer::Options{false});
        QVERIFY(server->start() != 0);
        files = server->area<FilesArea>();
        files->addFile("big.bin", content);
        dir = std::make_unique<QTemporaryDir>();
    }
    void cleanup()
    {
        dir.reset();
        server.reset();
    }

    // Held as the transfer starts, while it is paused and once it arrived;
    // the owner that goes on with the file takes the hold along, through a
    // rename, until it lets go.
    void heldUntilItsOwnerIsDone()
    {
        DownloadManager dm;
        QSignalSpy complete(&dm, &DownloadManager::downloadComplete);
        const QString path = dir->filePath("part.bin");
        files->setStalled(true);
        dm.startDownload(files->fileUrl("big.bin"), "part.bin", dir->path());
        QVERIFY(isHeld(path));
        dm.pause();
        QVERIFY(dm.isPaused());
        QVERIFY(isHeld(path));
        files->setStalled(false);
        dm.resume();
        QVERIFY(complete.wait(20000));
        QCOMPARE(readFile(path), content);
        QVERIFY(isHeld(path));

        std::shared_ptr<HeldFile> hold = dm.takeHold();
        QVERIFY(hold);
        const QString checking = dir->filePath("part.checking");
        QVERIFY(QFile::rename(path, checking));
        QVERIFY(isHeld(checking));
        hold.reset();
        QVERIFY(!isHeld(checking));
    }

    // A cancel lets go of the file with the file.
    void cancelLetsGo()
    {
        DownloadManager dm;
        const QString path = dir->filePath("part.bin");
        files->setStalled(true);
        dm.startDownload(files->fileUrl("big.bin"), "part.bin", dir->path());
        QVERIFY(isHeld(path));
        dm.cancel();
        QVERIFY(!isHeld(path));
        QVERIFY(!QFile::exists(path));
    }

    // The file of another launcher's download is neither written nor
    // asked for; the text says why.
    void fileHeldElsewhereIsNotWritten()
    {
        const QString path = dir->filePath("taken.bin");
        {
            QFile other(path);
            QVERIFY(other.open(QIODevice::WriteOnly));
            QVERIFY(other.write("the other's part") > 0);
        }
        QProcess holder;
        holder.start("flock", {"--nonblock", "--close", path, "sh", "-c", "echo held; exec cat"});
        QVERIFY(holder.waitForReadyRead(20000));
        QCOMPARE(holder.readLine().trimmed(), QByteArray("held"));

        DownloadManager dm;
        QSignalSpy errors(&dm, &DownloadManager::downloadError);
        dm.startDownload(files->fileUrl("big.bin"), "taken.bin", dir->path());
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.first().first().toString(),
                 "The file " + path + " is being downloaded by the launcher in another session.");
        QVERIFY(!dm.isDownloading());
        QCOMPARE(readFile(path), QByteArray("the other's part"));
        QVERIFY(server->requestsTo("GET", "/files/big.bin").isEmpty());
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(20000));
    }
};

QUARNS_TEST_MAIN(TestDownloadHold)
#include "tst_downloadhold.moc"

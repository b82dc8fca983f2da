/*
 * Runs the same download twice in one process, first with a library name that cannot be loaded,
 * then with the real one. The first attempt must end as an ordinary failed job, with signal,
 * status, failure text and log in agreement. The second, through a new manager, must deliver the
 * served bytes. The order matters: after a successful load the missing case could no longer be
 * produced.
 */
#include "LogCapture.h"
#include "TestEnvironment.h"

#include "devserver/DevServer.h"
#include "devserver/FilesArea.h"
#include "updates/CurlLibrary.h"
#include "updates/DownloadManager.h"

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

// The transfer library is opened when the first download starts. A process
// of its own: once loaded, it stays loaded for the run.
class TestDownloadLibrary : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void missingLibraryIsADownloadErrorUntilItIsThere()
    {
        DevServer server(DevServer::Options{false});
        QVERIFY(server.start() != 0);
        auto *files = server.area<FilesArea>();
        const QByteArray content(300 * 1024, 'q');
        files->addFile("game.bin", content);
        QTemporaryDir dir;

        CurlLibrary::setFileNameForTesting("libquarns-no-such-curl.so.4");
        {
            LogCapture log;
            DownloadManager dm;
            QSignalSpy errors(&dm, &DownloadManager::downloadError);
            QSignalSpy complete(&dm, &DownloadManager::downloadComplete);
            dm.startDownload(files->fileUrl("game.bin"), "game.bin", dir.path());
            // wait() sees only signals emitted after it begins, so the error has to arrive through
            // the event loop, not from inside startDownload().
            QVERIFY(errors.wait(5000));
            const QString text = errors.first().first().toString();
            // Only the fixed start and end are compared; the reason after the colon is left open.
            QVERIFY2(text.startsWith("Downloads need the system library libcurl.so.4, which "
                                     "could not be loaded (libquarns-no-such-curl.so.4: "),
                     qPrintable(text));
            QVERIFY(text.endsWith("Install it (on Debian and Ubuntu: the package libcurl4) "
                                  "and try again."));
            QCOMPARE(complete.count(), 0);
            QCOMPARE(dm.status(), Job::Status::Failed);
            QCOMPARE(dm.failureText(), text);
            QVERIFY(!dm.isDownloading());
            QVERIFY(!log.messages()
                         .filter("libquarns-no-such-curl.so.4 could not be loaded")
                         .isEmpty());
            // Nothing was asked of the host, and no empty file stays behind.
            QCOMPARE(server.requests().size(), 0);
            // Polled, since the file may outlast the error signal briefly.
            QTRY_VERIFY(!QFileInfo::exists(dir.filePath("game.bin")));
        }

        // Once the library is there, the next download finds it without a
        // restart.
        CurlLibrary::setFileNameForTesting(CurlLibrary::kFileName);
        DownloadManager dm;
        QSignalSpy complete(&dm, &DownloadManager::downloadComplete);
        // Same name and folder as the failed attempt, so a leftover of it would show here.
        dm.startDownload(files->fileUrl("game.bin"), "game.bin", dir.path());
        QVERIFY(complete.wait(5000));
        QFile file(dir.filePath("game.bin"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), content);
    }
};

QUARNS_TEST_MAIN(TestDownloadLibrary)
#include "tst_downloadlibrary.moc"

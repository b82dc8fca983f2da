#include "DrippingServer.h"
#include "FileSizeLimit.h"
#include "LogCapture.h"
#include "TestEnvironment.h"

#include "devserver/DevServer.h"
#include "devserver/FilesArea.h"
#include "updates/DownloadManager.h"
#include "updates/DownloadThreads.h"
#include "updates/DownloadTransfer.h"

#include <curl/curl.h>

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHttpServerResponder>
#include <QPointer>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <sys/stat.h>

using Mode = FilesArea::Mode;

namespace {

QByteArray pattern(int size, char seed = 1)
{
    QByteArray out(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        out[i] = char((i * 31 + seed) ^ (i >> 8));
    return out;
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A disk that takes each block only when the test lets it, and can refuse
// one. Shared with the writer's thread, which may outlive a test's scope.
struct HeldDisk {
    QSemaphore permits;
    std::atomic<int> blocksWritten{0};
    std::atomic<int> blocksOffered{0};
    std::atomic<bool> offGuiThread{true};
    std::atomic<qint64> refuseFrom{-1};
    QThread *guiThread = QThread::currentThread();

    DownloadFileWriter::BlockHook hook(const std::shared_ptr<HeldDisk> &self)
    {
        return [self](qint64 offset) {
            if (QThread::currentThread() == self->guiThread)
                self->offGuiThread = false;
            ++self->blocksOffered;
            self->permits.acquire();
            const qint64 refuse = self->refuseFrom;
            if (refuse >= 0 && offset >= refuse)
                return false;
            ++self->blocksWritten;
            return true;
        };
    }
};

} // namespace

// DownloadManager against the devserver's file host: streaming, pause and
// resume with ranges, and hosts that answer wrongly or not at all.
class TestDownloadManager : public QObject {
    Q_OBJECT

    DevServer *server = nullptr;
    FilesArea *files = nullptr;
    QTemporaryDir *dir = nullptr;
    const QByteArray content = pattern(600 * 1024);
    static constexpr qint64 kStall = 200000;

    QString target(const QString &name) const { return dir->filePath(name); }

    // Starts a download that stops after kStall bytes and pauses it there.
    void startAndPauseAtStall(DownloadManager &dm, const QString &name, QString url = {})
    {
        files->setBehaviour("big.bin", {Mode::Normal, kStall});
        dm.startDownload(url.isEmpty() ? files->fileUrl("big.bin") : url, name, dir->path());
        QTRY_COMPARE(QFileInfo(target(name)).size(), kStall);
        dm.pause();
        QVERIFY(dm.isPaused());
        QVERIFY(!dm.isDownloading());
    }

private Q_SLOTS:
    void init()
    {
        server = new DevServer(DevServer::Options{false});
        QVERIFY(server->start() != 0);
        files = server->area<FilesArea>();
        QVERIFY(files);
        files->addFile("big.bin", content);
        dir = new QTemporaryDir;
    }
    void cleanup()
    {
        delete dir;
        delete server;
    }

    void downloadIntoDefaultFolder()
    {
        DownloadManager dm;
        QSignalSpy complete(&dm, &DownloadManager::downloadComplete);
        QSignalSpy errors(&dm, &DownloadManager::downloadError);
        QSignalSpy state(&dm, &DownloadManager::stateChanged);
        const QString folder = DownloadManager::defaultDownloadFolder();
        QVERIFY(folder.endsWith("/Downloads/VazazaDadud"));
        QDir(folder).removeRecursively();

        dm.startDownload(files->fileUrl("big.bin"), "plain.bin");
        QVERIFY(dm.isDownloading());
        QVERIFY(complete.wait(5000));
        QCOMPARE(errors.count(), 0);
        QCOMPARE(complete.first().first().toString(), folder + "/plain.bin");
        QCOMPARE(readFile(folder + "/plain.bin"), content);
        QCOMPARE(dm.bytesReceived(), content.size());
        QCOMPARE(dm.bytesTotal(), content.size());
        QCOMPARE(dm.progress(), 1.0);
        QVERIFY(!dm.isDownloading());
        QVERIFY(state.count() >= 2);
        // Installers are run from this folder, so only the user may write it.
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(folder).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, 0700u);
        // The request carries nothing of the web API's client.
        const DevRequest request = server->requestsTo("GET", "/files/big.bin").first();
        QVERIFY(request.header("Authorization").isEmpty());
        QVERIFY(request.header("Range").isEmpty());
    }

    void pauseAndResumeContinuesWithRange()
    {
        DownloadManager dm;
        QSignalSpy complete(&dm, &DownloadManager::downloadComplete);
        QSignalSpy errors(&dm, &DownloadManager::downloadError);
        startAndPauseAtStall(dm, "resume.bin");
        QCOMPARE(complete.count(), 0);
        QCOMPARE(errors.count(), 0);

        QList<qlonglong> totals;
        connect(&dm, &DownloadManager::progressChanged, this,
                [&](qlonglong, qlonglong total) { totals.append(total); });
        dm.resume();
        QVERIFY(dm.isDownloading());
        QVERIFY(complete.wait(5000));
        QCOMPARE(errors.count(), 0);
        QCOMPARE(readFile(target("resume.bin")), content);
        const QList<DevRequest> requests = server->requestsTo("GET", "/files/big.bin");
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[1].header("Range"), "bytes=" + QByteArray::number(kStall) + "-");
        // Progress counts the part that was already there.
        QVERIFY(!totals.isEmpty());
        QCOMPARE(totals.last(), content.size());
        QCOMPARE(dm.bytesReceived(), content.size());
    }

    // A resumed transfer never appends what is not the continuation.
    void resumeAgainstMisbehavingHost_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("intact");
        QTest::addColumn<int>("requests");
        QTest::addColumn<QString>("warning");
        // The file's size is known and bounds the download.
        QTest::addColumn<bool>("limited");
        // 200 with the whole file: truncated and written again from the start.
        QTest::newRow("ignores range") << int(Mode::IgnoreRange) << true << 2
                                       << "Server ignored the Range request (HTTP 200) - "
                                          "restarting this download from the beginning"
                                       << false;
        // 206 at another offset: a fresh request without a range.
        QTest::newRow("206 at wrong offset")
            << int(Mode::WrongOffset) << true << 3 << "Server answered the Range request for offset"
            << false;
        // The slice starts before the offset, so it is longer than the rest
        // of the file: a wrong slice all the same, not more data than the
        // file may hold, and the part is not lost to it.
        QTest::newRow("206 before the offset, size known")
            << int(Mode::WrongOffset) << true << 3 << "Server answered the Range request for offset"
            << true;
        // 200 with only the slice: taken as the whole file (the digest judges),
        // never appended to the partial one.
        QTest::newRow("200 with slice") << int(Mode::OkWithSlice) << false << 2
                                        << "Server ignored the Range request (HTTP 200) - "
                                           "restarting this download from the beginning"
                                        << false;
    }
    void resumeAgainstMisbehavingHost()
    {
        QFETCH(int, mode);
        QFETCH(bool, intact);
        QFETCH(int, requests);
        QFETCH(QString, warning);
        QFETCH(bool, limited);
        LogCapture log;
        DownloadManager dm;
        if (limited)
            dm.setMaxFileSize(content.size());
        QSignalSpy complete(&dm, &DownloadManager::downloadComplete);
        QSignalSpy errors(&dm, &DownloadManager::downloadError);
        startAndPauseAtStall(dm, "misbehaving.bin");
        files->setBehaviour("big.bin", {Mode(mode), -1});

        dm.resume();
        QVERIFY(complete.wait(5000));
        QCOMPARE(errors.count(), 0);
        const QByteArray written = readFile(target("misbehaving.bin"));
        if (intact)
            QCOMPARE(written, content);
        else
            QCOMPARE(written, content.mid(kStall));
        QCOMPARE(dm.bytesReceived(), written.size());
        const QList<DevRequest> sent = server->requestsTo("GET", "/files/big.bin");
        QCOMPARE(sent.size(), requests);
        if (requests == 3)
            QVERIFY(sent.last().header("Range").isEmpty());
        int warnings = 0;
        for (const QString &m : log.messages())
            warnings += m.startsWith(warning) ? 1 : 0;
        QCOMPARE(warnings, 1);
    }

    // What the player reads about a write that failed: a full disk (or
    // quota) asks for space, the session's file-size limit names that
    // limit, anything else the file and the reason.
    void writeFailureTexts_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("full disk") << ENOSPC
                                   << "There is not enough disk space in /data/dl for game.pak. "
                                      "Free some space and try again.";
        QTest::newRow("quota") << EDQUOT
                               << "There is not enough disk space in /data/dl for game.pak. Free "
                                  "some space and try again.";
        QTest::newRow("file-size limit")
            << EFBIG
            << "game.pak is larger than this session may write a file (its file-size limit, as "
               "\"ulimit -f\" sets it). Start the launcher without that limit and try again.";
        QTest::newRow("read-only") << EROFS
                                   << "Cannot write to file /data/dl/game.pak: the disk is "
                                      "read-only";
    }
    void writeFailureTexts()
    {
        QFETCH(int, code);
        QFETCH(QString, text);
        QCOMPARE(DownloadTransfer::writeFailureText("/data/dl/game.pak",
                                                    FileWriteError{code, qt_error_string(code)}),
                 text);
    }

    // A resume ends only as its answers announced the file: an answer that
    // brings no rest, or less of it than the file's size, broke off (the
    // part stays for another try), never "complete"; the rest of a file of
    // another size is not appended, the file is asked for anew.
    void resumeEndsOnlyAsAnnounced_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("rangeStatus");
        QTest::addColumn<qint64>("rangeBytes");
        QTest::addColumn<QString>("error"); // empty: completes with the file
        QTest::addColumn<qint64>("partLeft");
        QTest::addColumn<int>("requests");
        QTest::newRow("204 without the rest")
            << int(Mode::NoBodyToRange) << 204 << -1LL
            << "The server broke off the download: it answered HTTP 204 without the rest of the "
               "file."
            << kStall << 2;
        QTest::newRow("304 without the rest")
            << int(Mode::NoBodyToRange) << 304 << -1LL
            << "The server broke off the download: it answered HTTP 304 without the rest of the "
               "file."
            << kStall << 2;
        QTest::newRow("206 without a length, closed early")
            << int(Mode::UnsizedRange) << 0 << 5000LL
            << "The connection ended before the whole file arrived." << kStall + 5000 << 2;
        QTest::newRow("206 without a length, whole rest")
            << int(Mode::UnsizedRange) << 0 << -1LL << QString() << qint64(content.size()) << 2;
        QTest::newRow("206 of another size")
            << int(Mode::OtherTotal) << 0 << -1LL << QString() << qint64(content.size()) << 3;
        // The whole file again: an empty one is no rest of the part, and one
        // without a length ends no earlier than the size announced before.
        QTest::newRow("200 with a length of 0")
            << int(Mode::EmptyWholeToRange) << 200 << -1LL
            << "The server broke off the download: it answered HTTP 200 without the rest of the "
               "file."
            << kStall << 2;
        QTest::newRow("200 without a length, closed early")
            << int(Mode::UnsizedWholeToRange) << 200 << 5000LL
            << "The connection ended before the whole file arrived." << 5000LL << 2;
        QTest::newRow("203 without a length, closed early")
            << int(Mode::UnsizedWholeToRange) << 203 << 5000LL
            << "The connection ended before the whole file arrived." << 5000LL << 2;
        QTest::newRow("200 without a length, closed at once")
            << int(Mode::UnsizedWholeToRange) << 200 << 0LL
            << "The connection ended before the whole file arrived." << kStall << 2;
        QTest::newRow("200 without a length, whole file")
            << int(Mode::UnsizedWholeToRange) << 200 << -1LL << QString() << qint64(content.size())
            << 2;
    }
    void resumeEndsOnlyAsAnnounced()
    {
        QFETCH(int, mode);
        QFETCH(int, rangeStatus);
        QFETCH(qint64, rangeBytes);
        QFETCH(QString, error);
        QFETCH(qint64, partLeft);
        QFETCH(int, requests);
        DownloadManager dm;
        QSignalSpy complete(&dm, &DownloadManager::downloadComplete);
        QSignalSpy errors(&dm, &DownloadManager::downloadError);
        startAndPauseAtStall(dm, "announced.bin");
        FilesArea::Behaviour behaviour;
        behaviour.mode = Mode(mode);
        behaviour.rangeStatus = rangeStatus;
        behaviour.rangeBytes = rangeBytes;
        files->setBehaviour("big.bin", behaviour);

        dm.resume();
        QTRY_VERIFY_WITH_TIMEOUT(complete.count() + errors.count() > 0, 10000);
        QTRY_VERIFY(!dm.isDownloading());
        const QList<DevRequest> sent = server->requestsTo("GET", "/files/big.bin");
        QCOMPARE(sent.size(), requests);
        QCOMPARE(sent[1].header("Range"), "bytes=" + QByteArray::number(kStall) + "-");
        if (error.isEmpty()) {
            QCOMPARE(errors.count(), 0);
            QCOMPARE(complete.count(), 1);
            QCOMPARE(readFile(target("announced.bin")), content);
            QCOMPARE(dm.bytesReceived(), content.size());
            if (requests == 3)
                QVERIFY(sent[2].header("Range").isEmpty());
            return;
        }
        QCOMPARE(complete.count(), 0);
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.first().first().toString(), error);
        // What arrived of the file stays, whole, for another try (its last
        // blocks reach the disk after the error is told).
        QTRY_COMPARE(readFile(target("announced.bin")), content.left(partLeft));
        QTest::qWait(100);
        QCOMPARE(complete.count(), 0);
        QCOMPARE(errors.count(), 1);
    }

    // Until the host's answer is there, nothing says the partial file is
    // wrong: a pause, a dropped connection or a silent host keep it whole.
    void resumeWithoutAnAnswerKeepsThePartialFile_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("paused again before the answer") << "pause";
        // The redirect's own headers are not the answer either.
        QTest::newRow("paused again after a redirect") << "redirect";
        QTest::newRow("connection dropped") << "drop";
        QTest::newRow("host never answers") << "silent";
    }
    void resumeWithoutAnAnswerKeepsThePartialFile()
    {
        QFETCH(QString, how);
        LogCapture log;
        DownloadManager dm;
        dm.setIdleTimeout(how == "silent" ? 300 : 10000);
        QSignalSpy complete(&dm, &DownloadManager::downloadComplete);
        QSignalSpy errors(&dm, &DownloadManager::downloadError);
        const QString fileUrl = files->fileUrl("big.bin");
        server->routeRaw("GET", "/raw/moved",
                         [fileUrl](const DevRequest &, QHttpServerResponder &&r) {
                             r.writeStatusLine(QHttpServerResponder::StatusCode::Found);
                             r.writeHeader("Location", fileUrl.toUtf8());
                             r.writeHeader("Content-Length", "0");
                             r.writeBody(QByteArray());
                         });
        const bool pausing = how == "pause" || how == "redirect";
        startAndPauseAtStall(dm, "kept.bin",
                             how == "redirect" ? server->apiUrl() + "/raw/moved" : QString());
        files->setBehaviour("big.bin", {});
        DevOverride answer;
        answer.neverAnswer = how != "drop";
        answer.dropConnection = how == "drop";
        server->setOverride("GET", "/files/big.bin", answer);

        dm.resume();
        // A dropped request may be sent once more by the network stack.
        QTRY_VERIFY(server->requestsTo("GET", "/files/big.bin").size() >= 2);
        if (pausing) {
            QTest::qWait(50);
            dm.pause();
            QVERIFY(dm.isPaused());
        } else {
            QTRY_COMPARE(errors.count(), 1);
            QTRY_VERIFY(!dm.isDownloading());
        }
        QCOMPARE(complete.count(), 0);
        QCOMPARE(QFileInfo(target("kept.bin")).size(), kStall);
        QVERIFY(log.messages().filter("Server ignored the Range request").isEmpty());

        if (pausing) {
            // The next resume still continues where the file ends.
            server->clearOverrides();
            dm.resume();
            QVERIFY(complete.wait(5000));
            QCOMPARE(server->requestsTo("GET", "/files/big.bin").last().header("Range"),
                     "bytes=" + QByteArray::number(kStall) + "-");
            QCOMPARE(readFile(target("kept.bin")), content);
            QCOMPARE(errors.count(), 0);
        }
    }

    void resumeOfCompletePartialFileAnswered416()
    {
        DownloadManager dm;
        QSignalSpy complete(&dm, &DownloadManager::downloadComplete);
        QSignalSpy errors(&dm, &DownloadManager::downloadError);
        startAndPauseAtStall(dm, "done.bin");
        // Everything arrived before the pause took effect.
        QFile partial(target("done.bin"));
        QVERIFY(partial.open(QIODevice::Append));
        partial.write(content.mid(kStall));
        partial.close();

        dm.resume();
        QVERIFY(complete.wait(5000));
        QCOMPARE(errors.count(), 0);
        QCOMPARE(readFile(target("done.bin")), content);
        QCOMPARE(dm.bytesReceived(), content.size());
        QCOMPARE(dm.bytesTotal(), content.size());
    }

    // A 416 says only that nothing lies beyond the part: a part that is not
    // as long as the file was announced is not the file. It is dropped, so
    // the next start fetches the file the host holds now.
    void resumeOfAPartThatIsNotTheFileIsRefused()
    {
        LogCapture log;
        DownloadManager dm;
        QSignalSpy complete(&dm, &DownloadManager::downloadComplete);
        QSignalSpy errors(&dm, &DownloadManager::downloadError);
        startAndPauseAtStall(dm, "changed.bin");
        // The host's file shrank below the part meanwhile.
        const QByteArray shorter = content.left(kStall / 2);
        files->addFile("big.bin", shorter);
        files->setBehaviour("big.bin", {});

        dm.resume();
        QVERIFY(errors.wait(5000));
        QCOMPARE(errors.first().first().toString(),
                 "The server could not continue the download: the part already downloaded does "
                 "not match the file. Please try again.");
        QCOMPARE(server->requestsTo("GET", "/files/big.bin").last().header("Range"),
                 "bytes=" + QByteArray::number(kStall) + "-");
        QTRY_VERIFY(!dm.isDownloading());
        QVERIFY(!dm.isPaused());
        QCOMPARE(complete.count(), 0);
        QTRY_VERIFY(!QFileInfo::exists(target("changed.bin")));
        // Measured against what the first answer announced.
        QVERIFY(log.contains(QStringLiteral("Server answered the Range request for offset %1 of "
                                            "%2 with HTTP 416 (\"bytes */%3\"), though the file "
                                            "was announced as %4 bytes - the part is dropped")
                                 .arg(QString::number(kStall), files->fileUrl("big.bin"),
                                      QString::number(shorter.size()),
                                      QString::number(content.size()))));

        dm.startDownload(files->fileUrl("big.bin"), "changed.bin", dir->path());
        QVERIFY(complete.wait(5000));
        QCOMPARE(readFile(target("changed.bin")), shorter);
    }

    // Answers whose body has no sound place in the file: each is refused
    // with a text of its own, and none of its body is written.
    void answersThatCannotBeWrittenAreRefused_data()
    {
        QTest::addColumn<QByteArray>("head"); // the lines after the status line, "|" between
        QTest::addColumn<QString>("text");
        const QString shifted = QStringLiteral(
            "The server sent only a part of the file when the whole file was asked for.");
        const QString unreadable =
            QStringLiteral("The server announced the file's size in a form that cannot be read.");
        QTest::newRow("206 to a request for the whole file")
            << QByteArray("X-Status: 206|Content-Range: bytes 100-199/1000|Content-Length: 100")
            << shifted;
        // Refused by the network library before the line reaches the
        // transfer.
        QTest::newRow("length that is no number")
            << QByteArray("Content-Length: lots") << unreadable;
        QTest::newRow("negative length") << QByteArray("Content-Length: -100") << unreadable;
        // Read by the network library as "until the host closes", or as the
        // number the line begins with.
        QTest::newRow("length beyond 63 bits")
            << QByteArray("Content-Length: 99999999999999999999999") << unreadable;
        QTest::newRow("length with a tail") << QByteArray("Content-Length: 100abc") << unreadable;
        QTest::newRow("two different lengths")
            << QByteArray("Content-Length: 100|Content-Length: 40") << unreadable;
    }
    void answersThatCannotBeWrittenAreRefused()
    {
        QFETCH(QByteArray, head);
        QFETCH(QString, text);
        DrippingServer::Plan plan;
        QList<QByteArray> lines = head.split('|');
        const bool partial = lines.first() == "X-Status: 206";
        if (partial)
            lines.removeFirst();
        plan.head = QList<QByteArray>{partial ? "HTTP/1.1 206 Partial Content" : "HTTP/1.1 200 OK",
                                      "Connection: close"} +
                    lines;
        plan.body = pattern(100, 4);
        DrippingServer host(plan);
        QVERIFY(host.isListening());
        DownloadManager dm;
        QSignalSpy complete(&dm, &DownloadManager::downloadComplete);
        QSignalSpy errors(&dm, &DownloadManager::downloadError);
        dm.startDownload(host.url(), "refused.bin", dir->path());
        QVERIFY(errors.wait(5000));
        QCOMPARE(errors.first().first().toString(), text);
        QTRY_VERIFY(!dm.isDownloading());
        QTest::qWait(50);
        QCOMPARE(errors.count(), 1);
        QCOMPARE(complete.count(), 0);
        QCOMPARE(QFileInfo(target("refused.bin")).size(), 0);
    }

    void resumeAfterPartialFileWasRemoved()
    {
        DownloadManager dm;
        QSignalSpy complete(&dm, &DownloadManager::downloadComplete);
        startAndPauseAtStall(dm, "gone.bin");
        files->setBehaviour("big.bin", {});
        QVERIFY(QFile::remove(target("gone.bin")));
        dm.resume();
        QVERIFY(complete.wait(5000));
        QCOMPARE(readFile(target("gone.bin")), content);
        QVERIFY(server->requestsTo("GET", "/files/big.bin").last().header("Range").isEmpty());
    }

    void failuresReportOneErrorAndNoFile_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("mode");
        QTest::newRow("404") << "missing.bin" << int(Mode::Normal);
        QTest::newRow("connection dropped mid-file") << "big.bin" << int(Mode::DropMidFile);
    }
    void failuresReportOneErrorAndNoFile()
    {
        QFETCH(QString, path);
        QFETCH(int, mode);
        LogCapture log;
        files->setBehaviour("big.bin", {Mode(mode), -1});
        DownloadManager dm;
        QSignalSpy complete(&dm, &DownloadManager::downloadComplete);
        QSignalSpy errors(&dm, &DownloadManager::downloadError);
        dm.startDownload(files->fileUrl(path), "failing.bin", dir->path());
        QVERIFY(errors.wait(5000));
        QTRY_VERIFY(!dm.isDownloading());
        QTest::qWait(50);
        QCOMPARE(errors.count(), 1);
        QCOMPARE(complete.count(), 0);
        QVERIFY(log.contains("Download error: " + errors.first().first().toString()));
        // An error page never lands in the file.
        if (path == "missing.bin")
            QCOMPARE(QFileInfo(target("failing.bin")).size(), 0);
    }

    // A failure that only libcurl's English text names reaches the user as
    // its number; the text is in the log.
    void otherTransferFailureIsNamedByItsNumber()
    {
        LogCapture log;
        DownloadManager dm;
        QSignalSpy errors(&dm, &DownloadManager::downloadError);
        const QString url = QStringLiteral("ftp://127.0.0.1:9/game.pak");
        dm.startDownload(url, "other.bin", dir->path());
        QVERIFY(errors.wait(5000));
        QCOMPARE(errors.first().first().toString(),
                 QString("The download failed (error %1).").arg(int(CURLE_UNSUPPORTED_PROTOCOL)));
        const QStringList messages = log.messages();
        QVERIFY2(std::any_of(
                     messages.cbegin(), messages.cend(),
                     [&url](const QString &m) {
                         return m.startsWith("Download of " + url + " failed: ") &&
                                m.endsWith(
                                    QString(" (libcurl %1)").arg(int(CURLE_UNSUPPORTED_PROTOCOL)));
                     }),
                 qPrintable(messages.join('\n')));
    }

    // A connection that closes before the announced length arrived is an
    // error, however the network stack reports the close.
    void shortBodyIsNeverComplete()
    {
        server->routeRaw("GET", "/raw/short", [](const DevRequest &, QHttpServerResponder &&r) {
            r.writeStatusLine();
            r.writeHeader("Content-Length", "100000");
            r.writeBody(QByteArray(40000, 's'));
            r.socket()->disconnectFromHost();
        });
        for (int i = 0; i < 20; ++i) {
            DownloadManager dm;
            QSignalSpy complete(&dm, &DownloadManager::downloadComplete);
            QSignalSpy errors(&dm, &DownloadManager::downloadError);
            dm.startDownload(server->apiUrl() + "/raw/short", "short.bin", dir->path());
            QTRY_VERIFY(!dm.isDownloading());
            QCOMPARE(complete.count(), 0);
            QCOMPARE(errors.count(), 1);
        }
    }

    // Hosts often redirect to a mirror; the length the redirect itself
    // announced says nothing about the file, also when a resume is
    // redirected.
    void downloadThroughARedirectCompletes()
    {
        const QString fileUrl = files->fileUrl("big.bin");
        server->routeRaw("GET", "/raw/mirror",
                         [fileUrl](const DevRequest &, QHttpServerResponder &&r) {
                             r.writeStatusLine(QHttpServerResponder::StatusCode::Found);
                             r.writeHeader("Location", fileUrl.toUtf8());
                             r.writeHeader("Content-Length", "0");
                             r.writeBody(QByteArray());
                         });
        const QString url = server->apiUrl() + "/raw/mirror";
        for (int i = 0; i < 10; ++i) {
            DownloadManager dm;
            QSignalSpy complete(&dm, &DownloadManager::downloadComplete);
            QSignalSpy errors(&dm, &DownloadManager::downloadError);
            const QString name = QStringLiteral("mirrored-%1.bin").arg(i);
            if (i % 2) {
                // Paused while the resume waits behind the redirect.
                startAndPauseAtStall(dm, name, url);
                files->setBehaviour("big.bin", {});
                const int sent = int(server->requestsTo("GET", "/files/big.bin").size());
                DevOverride silent;
                silent.neverAnswer = true;
                server->setOverride("GET", "/files/big.bin", silent);
                dm.resume();
                QTRY_COMPARE(server->requestsTo("GET", "/files/big.bin").size(), sent + 1);
                QTest::qWait(50);
                dm.pause();
                server->clearOverrides();
                dm.resume();
            } else {
                files->setBehaviour("big.bin", {});
                dm.startDownload(url, name, dir->path());
            }
            QTRY_VERIFY(!dm.isDownloading());
            QCOMPARE(errors.count(), 0);
            QCOMPARE(complete.count(), 1);
            QCOMPARE(readFile(target(name)), content);
        }
    }

    void stalledTransferFailsAfterIdleTimeout()
    {
        files->setBehaviour("big.bin", {Mode::Normal, kStall});
        DownloadManager dm;
        dm.setIdleTimeout(300);
        QSignalSpy complete(&dm, &DownloadManager::downloadComplete);
        QSignalSpy errors(&dm, &DownloadManager::downloadError);
        dm.startDownload(files->fileUrl("big.bin"), "stalled.bin", dir->path());
        QVERIFY(errors.wait(5000));
        QCOMPARE(errors.first().first().toString(),
                 "The download stalled: no data arrived for 1 seconds.");
        QVERIFY(!dm.isDownloading());
        QVERIFY(!dm.isPaused());
        QCOMPARE(complete.count(), 0);
    }

    // Header lines that trickle in keep the idle limit from running out, but
    // the answer has a deadline: a head that never ends fails the download
    // with a text that says so, while a slow head that ends in time is no
    // fault.
    void answerDeadline_data()
    {
        QTest::addColumn<bool>("endless");
        QTest::newRow("head never ends") << true;
        QTest::newRow("slow head ends in time") << false;
    }
    void answerDeadline()
    {
        QFETCH(bool, endless);
        LogCapture log;
        const QByteArray body = pattern(5000, 2);
        DrippingServer::Plan plan;
        plan.head = {"HTTP/1.1 200 OK", "Content-Length: 5000", "Connection: close", "X-One: 1",
                     "X-Two: 2"};
        plan.headerIntervalMs = 100;
        plan.endlessHead = endless;
        plan.body = body;
        DrippingServer host(plan);
        QVERIFY(host.isListening());
        DownloadManager dm;
        // Far longer than the pause between two lines.
        dm.setIdleTimeout(600);
        dm.setAnswerTimeout(1500);
        QSignalSpy complete(&dm, &DownloadManager::downloadComplete);
        QSignalSpy errors(&dm, &DownloadManager::downloadError);
        dm.startDownload(host.url(), "slow-head.bin", dir->path());
        if (endless) {
            QVERIFY(errors.wait(10000));
            QCOMPARE(errors.first().first().toString(),
                     "The server did not start sending the file within 1 seconds.");
            QVERIFY(log.contains(QStringLiteral("Download of %1: no complete answer after 1500 "
                                                "ms - stopped")
                                     .arg(host.url())));
            QTRY_VERIFY(!dm.isDownloading());
            QCOMPARE(complete.count(), 0);
            QCOMPARE(QFileInfo(target("slow-head.bin")).size(), 0);
        } else {
            QVERIFY(complete.wait(10000));
            QCOMPARE(errors.count(), 0);
            QCOMPARE(readFile(target("slow-head.bin")), body);
        }
    }

    // A host that drips bytes keeps the idle limit from running out, but not
    // the pace: below it for a window, the transfer fails with a text that
    // says so. A slow but steady host passes, however long it takes.
    void pace_data()
    {
        QTest::addColumn<qint64>("bytesPerSecond");
        QTest::addColumn<bool>("success");
        // About 100 bytes a second against a floor of 4000.
        QTest::newRow("drip") << qint64(50) << false;
        QTest::newRow("slow line") << qint64(40000) << true;
    }
    void pace()
    {
        QFETCH(qint64, bytesPerSecond);
        QFETCH(bool, success);
        const QByteArray small = pattern(40000, 3);
        files->addFile("small.bin", small);
        files->setRateLimit(bytesPerSecond);
        LogCapture log;
        DownloadManager dm;
        dm.setIdleTimeout(10000);
        dm.setMinimumPace({4000, 300});
        QSignalSpy complete(&dm, &DownloadManager::downloadComplete);
        QSignalSpy errors(&dm, &DownloadManager::downloadError);
        dm.startDownload(files->fileUrl("small.bin"), "small.bin", dir->path());
        if (success) {
            QVERIFY(complete.wait(10000));
            QCOMPARE(errors.count(), 0);
            QCOMPARE(readFile(target("small.bin")), small);
        } else {
            QVERIFY(errors.wait(5000));
            QCOMPARE(errors.first().first().toString(),
                     "The download was too slow: less than 4 kB per second arrived.");
            QVERIFY(log.contains(QStringLiteral("Download of %1 fell below 4000 bytes per second - "
                                                "stopped")
                                     .arg(files->fileUrl("small.bin"))));
            QTRY_VERIFY(!dm.isDownloading());
            QCOMPARE(complete.count(), 0);
        }
    }

    // While the disk does not take the data, the network waits for it: that
    // is no slow host, and the pace is not judged.
    void heldDiskIsNoSlowHost()
    {
        // More than the writer queues, so reading stops for the disk.
        const QByteArray large = pattern(12 * 1024 * 1024, 7);
        files->addFile("large.bin", large);
        auto disk = std::make_shared<HeldDisk>();
        DownloadManager dm;
        dm.setWriteHook(disk->hook(disk));
        dm.setMinimumPace({100000, 200});
        QSignalSpy complete(&dm, &DownloadManager::downloadComplete);
        QSignalSpy errors(&dm, &DownloadManager::downloadError);
        dm.startDownload(files->fileUrl("large.bin"), "large.bin", dir->path());
        QTRY_VERIFY_WITH_TIMEOUT(disk->blocksOffered > 0, 20000);
        // Several windows pass with the disk held.
        QVERIFY(!errors.wait(1000));
        QVERIFY(dm.isDownloading());
        disk->permits.release(1 << 20);
        QVERIFY(complete.wait(20000));
        QCOMPARE(errors.count(), 0);
        QCOMPARE(readFile(target("large.bin")), large);
    }

    // The figures of the last bytes before a host stops sending are
    // reported, though they came within the progress interval.
    void stalledTransferShowsWhatArrived()
    {
        files->setBehaviour("big.bin", {Mode::Normal, kStall});
        DownloadManager dm;
        QSignalSpy progress(&dm, &DownloadManager::progressChanged);
        dm.startDownload(files->fileUrl("big.bin"), "stalled.bin", dir->path());
        QTRY_COMPARE(QFileInfo(target("stalled.bin")).size(), kStall);
        QTRY_COMPARE(dm.bytesReceived(), kStall);
        QTRY_COMPARE(progress.last().at(0).toLongLong(), kStall);
        QCOMPARE(progress.last().at(1).toLongLong(), qint64(content.size()));
        dm.cancel();
    }

    void unknownLengthKeepsTotalAtZero()
    {
        const QByteArray body = pattern(100000, 7);
        // Without a length the body ends with the connection; it comes in two
        // parts so that progress is reported before the end.
        server->routeRaw("GET", "/raw/unsized",
                         [body](const DevRequest &, QHttpServerResponder &&responder) {
                             responder.writeStatusLine();
                             responder.writeHeader("Connection", "close");
                             responder.writeBody(body.left(40000));
                             QPointer<QTcpSocket> socket = responder.socket();
                             QTimer::singleShot(100, socket, [socket, body] {
                                 socket->write(body.mid(40000));
                                 socket->disconnectFromHost();
                             });
                         });
        DownloadManager dm;
        QSignalSpy complete(&dm, &DownloadManager::downloadComplete);
        QList<qlonglong> totals;
        connect(&dm, &DownloadManager::progressChanged, this,
                [&](qlonglong, qlonglong total) { totals.append(total); });
        dm.startDownload(server->apiUrl() + "/raw/unsized", "unsized.bin", dir->path());
        QVERIFY(complete.wait(5000));
        QCOMPARE(readFile(target("unsized.bin")), body);
        // The network stack announces the size only with the last report.
        QVERIFY(totals.size() >= 2);
        for (int i = 0; i + 1 < totals.size(); ++i)
            QCOMPARE(totals[i], 0);
    }

    // A host that streams a body of unknown length, in parts.
    void routeStream(const QString &path, const QByteArray &body, int parts, int intervalMs)
    {
        server->routeRaw(
            "GET", path,
            [body, parts, intervalMs](const DevRequest &, QHttpServerResponder &&responder) {
                const qsizetype step = body.size() / parts;
                responder.writeStatusLine();
                responder.writeHeader("Connection", "close");
                responder.writeBody(body.left(step));
                QPointer<QTcpSocket> socket = responder.socket();
                auto *timer = new QTimer(socket);
                auto sent = std::make_shared<int>(1);
                QObject::connect(timer, &QTimer::timeout, socket,
                                 [socket, timer, body, parts, step, sent] {
                                     const qsizetype from = *sent * step;
                                     ++*sent;
                                     const bool last = *sent >= parts;
                                     socket->write(body.mid(from, last ? -1 : step));
                                     if (last) {
                                         timer->stop();
                                         socket->disconnectFromHost();
                                     }
                                 });
                timer->start(intervalMs);
            });
    }

    void sizeLimit_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<bool>("completes");
        QTest::newRow("announced one byte too long")
            << "/files/big.bin" << qint64(600 * 1024 - 1) << false;
        QTest::newRow("announced exactly the limit")
            << "/files/big.bin" << qint64(600 * 1024) << true;
        QTest::newRow("unsized body beyond the limit") << "/raw/stream" << qint64(50000) << false;
        QTest::newRow("unsized body within the limit") << "/raw/stream" << qint64(100000) << true;
    }
    void sizeLimit()
    {
        QFETCH(QString, path);
        QFETCH(qint64, limit);
        QFETCH(bool, completes);
        routeStream("/raw/stream", pattern(100000, 3), 10, 5);
        DownloadManager dm;
        dm.setMaxFileSize(limit);
        QSignalSpy complete(&dm, &DownloadManager::downloadComplete);
        QSignalSpy errors(&dm, &DownloadManager::downloadError);
        QList<qlonglong> reported;
        connect(&dm, &DownloadManager::progressChanged, this,
                [&](qlonglong received, qlonglong total) { reported << received << total; });
        dm.startDownload(server->apiUrl() + path, "limited.bin", dir->path());
        QTRY_VERIFY(!dm.isDownloading());
        QCOMPARE(complete.count(), completes ? 1 : 0);
        QCOMPARE(errors.count(), completes ? 0 : 1);
        if (!completes) {
            QCOMPARE(errors.first().first().toString(),
                     "The server sent more data than expected for this file.");
            // Nothing of it is kept.
            QVERIFY(!QFileInfo::exists(target("limited.bin")));
        }
        for (const qlonglong value : std::as_const(reported)) {
            QVERIFY(value >= 0);
            QVERIFY(value <= limit);
        }
    }

    void progressComesAtMostTwentyTimesASecond()
    {
        // 100 parts over about half a second.
        const QByteArray body = pattern(200000, 9);
        routeStream("/raw/drip", body, 100, 5);
        DownloadManager dm;
        QSignalSpy complete(&dm, &DownloadManager::downloadComplete);
        QList<qlonglong> received;
        QList<qint64> receivedAtNs;
        QElapsedTimer clock;
        clock.start();
        connect(&dm, &DownloadManager::progressChanged, this, [&](qlonglong value, qlonglong) {
            received << value;
            receivedAtNs << clock.nsecsElapsed();
        });
        dm.startDownload(server->apiUrl() + "/raw/drip", "drip.bin", dir->path());
        QVERIFY(complete.wait(10000));
        const qint64 elapsed = clock.elapsed();
        QCOMPARE(readFile(target("drip.bin")), body);
        // One report per started 50 ms, plus the final figures.
        QVERIFY2(
            received.size() <= elapsed / DownloadManager::kProgressIntervalMs + 2,
            qPrintable(QStringLiteral("%1 reports in %2 ms").arg(received.size()).arg(elapsed)));
        QVERIFY(received.size() >= 2);
        // Any two reports an interval apart, the final figures aside (a
        // tenth of a millisecond for the handing over of each).
        for (qsizetype i = 1; i + 1 < receivedAtNs.size(); ++i) {
            const qint64 apartNs = receivedAtNs.at(i) - receivedAtNs.at(i - 1);
            QVERIFY2(apartNs >= DownloadManager::kProgressIntervalMs * 1000000LL - 100000,
                     qPrintable(QStringLiteral("reports %1 and %2 came %3 ms apart")
                                    .arg(i - 1)
                                    .arg(i)
                                    .arg(apartNs / 1e6)));
        }
        QCOMPARE(received.last(), body.size());
        QCOMPARE(dm.bytesReceived(), body.size());
    }

    void startWhileRunningCancelsTheFirst()
    {
        files->setBehaviour("big.bin", {Mode::Normal, kStall});
        files->addFile("small.bin", pattern(1000, 3));
        DownloadManager dm;
        QSignalSpy complete(&dm, &DownloadManager::downloadComplete);
        dm.startDownload(files->fileUrl("big.bin"), "first.bin", dir->path());
        QTRY_COMPARE(QFileInfo(target("first.bin")).size(), kStall);
        dm.startDownload(files->fileUrl("small.bin"), "second.bin", dir->path());
        QVERIFY(!QFileInfo::exists(target("first.bin")));
        QVERIFY(complete.wait(5000));
        QCOMPARE(complete.count(), 1);
        QCOMPARE(readFile(target("second.bin")), pattern(1000, 3));
    }

    void existingFileIsOverwrittenFromTheStart()
    {
        QFile old(target("over.bin"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(900 * 1024, 'x'));
        old.close();
        DownloadManager dm;
        QSignalSpy complete(&dm, &DownloadManager::downloadComplete);
        dm.startDownload(files->fileUrl("big.bin"), "over.bin", dir->path());
        QVERIFY(complete.wait(5000));
        QCOMPARE(readFile(target("over.bin")), content);
    }

    void pauseResumeAndCancelOutsideTheirStates()
    {
        DownloadManager dm;
        QSignalSpy state(&dm, &DownloadManager::stateChanged);
        dm.pause();
        dm.resume();
        QCOMPARE(state.count(), 0);
        QVERIFY(!dm.isPaused());

        // Cancelling a paused download removes its partial file.
        startAndPauseAtStall(dm, "cancelled.bin");
        QSignalSpy errors(&dm, &DownloadManager::downloadError);
        dm.pause();
        QVERIFY(dm.isPaused());
        dm.cancel();
        QVERIFY(!dm.isPaused());
        QVERIFY(!QFileInfo::exists(target("cancelled.bin")));
        QCOMPARE(dm.bytesReceived(), 0);
        QCOMPARE(errors.count(), 0);
    }

    void destructionRemovesOnlyUnfinishedFiles()
    {
        {
            DownloadManager dm;
            QSignalSpy complete(&dm, &DownloadManager::downloadComplete);
            dm.startDownload(files->fileUrl("big.bin"), "kept.bin", dir->path());
            QVERIFY(complete.wait(5000));
        }
        QCOMPARE(readFile(target("kept.bin")), content);
        {
            files->setBehaviour("big.bin", {Mode::Normal, kStall});
            DownloadManager dm;
            dm.startDownload(files->fileUrl("big.bin"), "dropped.bin", dir->path());
            QTRY_COMPARE(QFileInfo(target("dropped.bin")).size(), kStall);
        }
        QVERIFY(!QFileInfo::exists(target("dropped.bin")));
    }

    // A removed download's name is free at once, for a new download that
    // takes it at once; its data goes on a worker and nothing else is left.
    void removedFileFreesItsNameAtOnce()
    {
        const QString path = target("removed.bin");
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        QCOMPARE(old.write(content), content.size());
        old.close();
        DownloadFileWriter::removeFile(path);
        QVERIFY(!QFileInfo::exists(path));
        QFile fresh(path);
        QVERIFY(fresh.open(QIODevice::WriteOnly));
        QCOMPARE(fresh.write("new"), 3);
        fresh.close();
        QTRY_COMPARE(QDir(dir->path()).entryList({"removed.bin*"}, QDir::Files | QDir::Hidden),
                     QStringList{"removed.bin"});
        QCOMPARE(readFile(path), QByteArray("new"));
        // A missing file is no error.
        DownloadFileWriter::removeFile(target("never-there.bin"));
        QVERIFY(!QFileInfo::exists(target("never-there.bin")));
    }

    // A disk that does not take the data holds up neither the event loop nor
    // the memory: reading from the network waits for the writer.
    void heldDiskNeitherBlocksTheEventLoopNorFillsMemory()
    {
        const QByteArray large = pattern(32 * 1024 * 1024, 5);
        files->addFile("large.bin", large);
        auto disk = std::make_shared<HeldDisk>();
        DownloadManager dm;
        dm.setWriteHook(disk->hook(disk));
        QSignalSpy complete(&dm, &DownloadManager::downloadComplete);
        QSignalSpy errors(&dm, &DownloadManager::downloadError);
        dm.startDownload(files->fileUrl("large.bin"), "large.bin", dir->path());

        // The event loop runs on while the first block waits for the disk.
        // (Generous: the server of 32 MiB runs on this loop too. The block
        // itself is the sign: Qt's progress figure may not have moved yet.)
        QTRY_VERIFY_WITH_TIMEOUT(disk->blocksOffered > 0, 20000);
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&] { ++ticks; });
        ticker.start(5);
        QTRY_VERIFY(ticks >= 20);
        QCOMPARE(disk->blocksWritten.load(), 0);
        // Reading stopped well short of the whole file.
        QVERIFY2(dm.bytesReceived() < large.size(),
                 qPrintable(QString::number(dm.bytesReceived())));
        QVERIFY(dm.isDownloading());
        QCOMPARE(complete.count(), 0);

        disk->permits.release(1 << 20);
        QVERIFY(complete.wait(20000));
        QCOMPARE(errors.count(), 0);
        QVERIFY(disk->offGuiThread);
        QCOMPARE(readFile(target("large.bin")), large);
        QCOMPARE(dm.bytesReceived(), large.size());
    }

    // A write that fails, while the answer still arrives or once all of it
    // is in, ends the transfer with one error and leaves no file behind.
    void failedWriteReportsAndKeepsNothing_data()
    {
        QTest::addColumn<bool>("answerComplete");
        QTest::newRow("while arriving") << false;
        QTest::newRow("after the last byte arrived") << true;
    }
    void failedWriteReportsAndKeepsNothing()
    {
        QFETCH(bool, answerComplete);
        LogCapture log;
        // Two parts apart in time, so the file gets at least two blocks: the
        // first is written, a later one fails.
        const QByteArray body = pattern(300000, 4);
        const qsizetype sent = answerComplete ? body.size() : 200000;
        server->routeRaw("GET", "/raw/parts",
                         [body, sent](const DevRequest &, QHttpServerResponder &&r) {
                             r.writeStatusLine();
                             r.writeHeader("Content-Length", QByteArray::number(body.size()));
                             r.writeBody(body.left(100000));
                             QPointer<QTcpSocket> socket = r.socket();
                             QTimer::singleShot(100, socket, [socket, body, sent] {
                                 socket->write(body.mid(100000, sent - 100000));
                             });
                         });
        auto disk = std::make_shared<HeldDisk>();
        disk->refuseFrom = 1;
        DownloadManager dm;
        dm.setWriteHook(disk->hook(disk));
        QSignalSpy complete(&dm, &DownloadManager::downloadComplete);
        QSignalSpy errors(&dm, &DownloadManager::downloadError);
        dm.startDownload(server->apiUrl() + "/raw/parts", "broken.bin", dir->path());
        // Qt reports progress at most every 150 ms while data comes in, so
        // the figure can stop short of what arrived until the answer ends;
        // any byte of the second part shows that it is arriving.
        if (answerComplete) {
            QTRY_COMPARE(dm.bytesReceived(), sent);
            QTest::qWait(50);
        } else {
            QTRY_VERIFY(dm.bytesReceived() > 100000);
        }

        disk->permits.release(1 << 20);
        QTRY_VERIFY(!dm.isDownloading());
        QTest::qWait(50);
        QCOMPARE(disk->blocksWritten.load(), 1);
        QCOMPARE(errors.count(), 1);
        // A failure other than a full disk is named by its reason, in the
        // launcher's words; the log has the system's.
        const QString text = "Cannot write to file " + target("broken.bin") +
                             ": the disk could not be read or written";
        QCOMPARE(errors.first().first().toString(), text);
        QCOMPARE(complete.count(), 0);
        QVERIFY(!QFileInfo::exists(target("broken.bin")));
        QVERIFY(log.contains("Download error: " + text));
        const QStringList messages = log.messages();
        QVERIFY2(std::any_of(messages.cbegin(), messages.cend(),
                             [](const QString &m) {
                                 return m.startsWith("Writing ") &&
                                        m.endsWith(" failed: " + qt_error_string(EIO));
                             }),
                 qPrintable(messages.join('\n')));
    }

    // A write refused at the session's file-size limit (as a full disk
    // refuses one) is named as that limit, not as a full disk nor by the
    // system's text, and nothing is kept; without the limit the same
    // download completes.
    void fullDiskIsNamedAndRetryCompletes()
    {
        LogCapture log;
        DownloadManager dm;
        QSignalSpy complete(&dm, &DownloadManager::downloadComplete);
        QSignalSpy errors(&dm, &DownloadManager::downloadError);
        {
            FileSizeLimit full(100000);
            QVERIFY(full.isActive());
            dm.startDownload(files->fileUrl("big.bin"), "full.bin", dir->path());
            QVERIFY(errors.wait(10000));
            QTRY_VERIFY(!dm.isDownloading());
        }
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.first().first().toString(),
                 "full.bin is larger than this session may write a file (its file-size limit, "
                 "as \"ulimit -f\" sets it). Start the launcher without that limit and try "
                 "again.");
        QCOMPARE(complete.count(), 0);
        QTRY_VERIFY(!QFileInfo::exists(target("full.bin")));
        // The log keeps the system's reason.
        QVERIFY(
            log.contains("Writing " + target("full.bin") + " failed: " + qt_error_string(EFBIG)));

        errors.clear();
        dm.startDownload(files->fileUrl("big.bin"), "full.bin", dir->path());
        QVERIFY(complete.wait(10000));
        QCOMPARE(errors.count(), 0);
        QCOMPARE(readFile(target("full.bin")), content);
    }

    // The answer ends while the disk lags: what the reply still holds goes
    // to the file once the writer has room, and the transfer completes only
    // then. A pause at that point keeps what reached the file, and the
    // resume asks for the rest.
    void answerCompleteWhileTheDiskLags_data()
    {
        QTest::addColumn<bool>("pauseThere");
        QTest::newRow("completes") << false;
        QTest::newRow("paused and resumed") << true;
    }
    void answerCompleteWhileTheDiskLags()
    {
        QFETCH(bool, pauseThere);
        // More than the writer queues (8 MiB) before reading stops; what it
        // leaves (under half a MiB, however the answer arrives in pieces)
        // fits in the reply's 1 MiB read buffer, so the whole answer arrives and
        // the reply finishes while the disk holds. A larger answer would
        // finish only when the pieces happened to fill the writer's queue
        // to the top.
        const QByteArray body = pattern(8 * 1024 * 1024 + 512 * 1024 - 4096, 6);
        files->addFile("lagging.bin", body);
        auto disk = std::make_shared<HeldDisk>();
        DownloadManager dm;
        dm.setWriteHook(disk->hook(disk));
        QSignalSpy complete(&dm, &DownloadManager::downloadComplete);
        QSignalSpy errors(&dm, &DownloadManager::downloadError);
        dm.startDownload(files->fileUrl("lagging.bin"), "lagging.bin", dir->path());
        QTRY_COMPARE_WITH_TIMEOUT(dm.bytesReceived(), body.size(), 20000);
        QCOMPARE(disk->blocksWritten.load(), 0);
        QCOMPARE(complete.count(), 0);
        QVERIFY(dm.isDownloading());

        if (pauseThere) {
            dm.pause();
            disk->permits.release(1 << 20);
            QVERIFY(dm.isPaused());
            dm.resume();
        } else {
            disk->permits.release(1 << 20);
        }
        QVERIFY(complete.wait(20000));
        QCOMPARE(errors.count(), 0);
        QCOMPARE(complete.count(), 1);
        QCOMPARE(readFile(target("lagging.bin")), body);
        QCOMPARE(dm.bytesReceived(), body.size());
        const QList<DevRequest> requests = server->requestsTo("GET", "/files/lagging.bin");
        if (pauseThere) {
            QCOMPARE(requests.size(), 2);
            QVERIFY(requests[1].header("Range").startsWith("bytes="));
        } else {
            QCOMPARE(requests.size(), 1);
        }
    }

    // A download is a Job: each start is a run that ends once, as the
    // transfer ended; a pause holds it and a resume goes on with it.
    void jobStatusFollowsTheDownload_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("outcome");
        QTest::newRow("completes") << "complete" << int(Job::Status::Succeeded);
        QTest::newRow("host answers 404") << "404" << int(Job::Status::Failed);
        QTest::newRow("file cannot be opened") << "unwritable" << int(Job::Status::Failed);
        QTest::newRow("paused and resumed") << "resume" << int(Job::Status::Succeeded);
        QTest::newRow("cancelled while paused") << "cancel" << int(Job::Status::Cancelled);
        QTest::newRow("cancelled while receiving")
            << "cancel running" << int(Job::Status::Cancelled);
    }
    void jobStatusFollowsTheDownload()
    {
        QFETCH(QString, how);
        QFETCH(int, outcome);
        DownloadManager dm;
        QSignalSpy ended(&dm, &Job::ended);
        QSignalSpy errors(&dm, &DownloadManager::downloadError);
        QCOMPARE(dm.status(), Job::Status::Idle);
        if (how == "complete" || how == "404") {
            dm.startDownload(files->fileUrl(how == "404" ? "missing.bin" : "big.bin"), "job.bin",
                             dir->path());
            QCOMPARE(dm.status(), Job::Status::Running);
            QVERIFY(ended.wait(5000));
        } else if (how == "unwritable") {
            dm.startDownload(files->fileUrl("big.bin"), "job.bin", "/proc/no-such-place");
        } else if (how == "cancel running") {
            files->setBehaviour("big.bin", {Mode::Normal, kStall});
            dm.startDownload(files->fileUrl("big.bin"), "job.bin", dir->path());
            QTRY_COMPARE(QFileInfo(target("job.bin")).size(), kStall);
            QCOMPARE(dm.status(), Job::Status::Running);
            dm.cancel();
        } else {
            startAndPauseAtStall(dm, "job.bin");
            QCOMPARE(dm.status(), Job::Status::Paused);
            QCOMPARE(ended.count(), 0);
            if (how == "cancel") {
                dm.cancel();
            } else {
                files->setBehaviour("big.bin", {});
                dm.resume();
                QCOMPARE(dm.status(), Job::Status::Running);
                QVERIFY(ended.wait(5000));
            }
        }
        QCOMPARE(int(dm.status()), outcome);
        QCOMPARE(ended.count(), 1);
        QCOMPARE(int(ended.first().first().value<Job::Status>()), outcome);
        if (outcome == int(Job::Status::Failed)) {
            QCOMPARE(errors.count(), 1);
            QCOMPARE(dm.failureText(), errors.first().first().toString());
        } else {
            QVERIFY(dm.failureText().isEmpty());
        }
        if (outcome == int(Job::Status::Succeeded)) {
            QCOMPARE(dm.doneAmount(), qint64(content.size()));
            QCOMPARE(dm.totalAmount(), qint64(content.size()));
        }
        // Nothing more comes for an ended run.
        QTest::qWait(50);
        QCOMPARE(ended.count(), 1);
    }

    // The transfer runs on a thread of its own: while the GUI thread is busy
    // and never returns to its event loop, a trickling host's bytes still
    // reach the file; while it trickles, the GUI thread's timers keep
    // firing.
    void transferRunsOffTheGuiThread()
    {
        const QByteArray body = pattern(64 * 1024, 8);
        DrippingServer host(body, 40, 20);
        QVERIFY(host.isListening());
        DownloadManager dm;
        QSignalSpy complete(&dm, &DownloadManager::downloadComplete);
        QSignalSpy errors(&dm, &DownloadManager::downloadError);
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&] { ++ticks; });
        ticker.start(5);
        const QString path = target("trickle.bin");
        dm.startDownload(host.url(), "trickle.bin", dir->path());
        QTRY_VERIFY(QFileInfo(path).size() > 0);
        QTRY_VERIFY(ticks >= 10);
        const qint64 before = QFileInfo(path).size();
        QVERIFY2(before < body.size(), qPrintable(QString::number(before)));

        QElapsedTimer busy;
        busy.start();
        while (QFileInfo(path).size() < body.size() && busy.elapsed() < 10000)
            QThread::msleep(10);
        QCOMPARE(QFileInfo(path).size(), qint64(body.size()));

        QVERIFY(complete.wait(5000));
        QCOMPARE(errors.count(), 0);
        QCOMPARE(readFile(path), body);
        QCOMPARE(dm.bytesReceived(), body.size());
    }

    // The digest taken while the file is written is the digest of what is
    // on disk: from the start, continued from a resumed part, started again
    // when the host ignores the range or answers with the wrong slice, and
    // for a part that was whole already.
    void digestWhileWritingIsTheFilesDigest_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("mode");
        QTest::newRow("in one go") << "fresh" << int(Mode::Normal);
        QTest::newRow("resumed by range") << "resume" << int(Mode::Normal);
        QTest::newRow("resumed, host ignores the range") << "resume" << int(Mode::IgnoreRange);
        QTest::newRow("resumed, host sends the wrong slice") << "resume" << int(Mode::WrongOffset);
        QTest::newRow("resumed, host sends only the slice") << "resume" << int(Mode::OkWithSlice);
        QTest::newRow("resumed, part already whole") << "whole" << int(Mode::Normal);
        // Changed on disk while paused: the digest is the file's, so the
        // damage shows.
        QTest::newRow("resumed, part damaged") << "damaged" << int(Mode::Normal);
    }
    void digestWhileWritingIsTheFilesDigest()
    {
        QFETCH(QString, how);
        QFETCH(int, mode);
        DownloadManager dm;
        dm.setComputeSha256(true);
        QSignalSpy complete(&dm, &DownloadManager::downloadComplete);
        if (how == "fresh") {
            dm.startDownload(files->fileUrl("big.bin"), "digest.bin", dir->path());
        } else {
            startAndPauseAtStall(dm, "digest.bin");
            QFile partial(target("digest.bin"));
            if (how == "whole") {
                QVERIFY(partial.open(QIODevice::Append));
                partial.write(content.mid(kStall));
            } else if (how == "damaged") {
                QVERIFY(partial.open(QIODevice::ReadWrite));
                partial.seek(1000);
                partial.write("damage");
            }
            partial.close();
            files->setBehaviour("big.bin", {Mode(mode), -1});
            dm.resume();
        }
        QVERIFY(complete.wait(5000));
        QFuture<QString> digest = dm.sha256();
        QTRY_VERIFY(digest.isFinished());
        const QByteArray written = readFile(target("digest.bin"));
        QCOMPARE(digest.result(), FilesArea::sha256Hex(written));
        if (how == "damaged")
            QVERIFY(digest.result() != FilesArea::sha256Hex(content));
        else if (mode != int(Mode::OkWithSlice))
            QCOMPARE(written, content);
    }

    // A transfer cut short keeps its file for a resume, and the digest is
    // that of what it holds; a cancelled one has none, and one that was not
    // asked for computes none.
    void digestOfWhatTheFileHolds()
    {
        {
            DownloadManager dm;
            dm.setComputeSha256(true);
            QSignalSpy errors(&dm, &DownloadManager::downloadError);
            files->setBehaviour("big.bin", {Mode::DropMidFile, -1});
            dm.startDownload(files->fileUrl("big.bin"), "dropped.bin", dir->path());
            QVERIFY(errors.wait(5000));
            QFuture<QString> digest = dm.sha256();
            QTRY_VERIFY(digest.isFinished());
            const QByteArray kept = readFile(target("dropped.bin"));
            QVERIFY(kept.size() < content.size());
            QCOMPARE(digest.result(), FilesArea::sha256Hex(kept));
        }
        {
            DownloadManager dm;
            dm.setComputeSha256(true);
            files->setBehaviour("big.bin", {Mode::Normal, kStall});
            dm.startDownload(files->fileUrl("big.bin"), "cancelled.bin", dir->path());
            QTRY_COMPARE(QFileInfo(target("cancelled.bin")).size(), kStall);
            QFuture<QString> digest = dm.sha256();
            dm.cancel();
            QTRY_VERIFY(digest.isFinished());
            QCOMPARE(digest.result(), QString());
        }
        DownloadManager dm;
        QSignalSpy complete(&dm, &DownloadManager::downloadComplete);
        files->clearBehaviours();
        dm.startDownload(files->fileUrl("big.bin"), "plain.bin", dir->path());
        QVERIFY(complete.wait(5000));
        QVERIFY(!dm.sha256().isValid() || dm.sha256().isCanceled());
    }

    // Files one after another from the same host go over one connection,
    // which the last transfer left open, also though each transfer runs on
    // a thread of its own.
    void nextFileTakesTheOpenConnection()
    {
        QTcpServer host;
        QVERIFY(host.listen(QHostAddress::LocalHost));
        int connections = 0;
        int requests = 0;
        const QByteArray body = pattern(200 * 1024, 5);
        connect(&host, &QTcpServer::newConnection, this, [&] {
            while (QTcpSocket *socket = host.nextPendingConnection()) {
                ++connections;
                auto *pending = new QByteArray;
                connect(socket, &QObject::destroyed, [pending] { delete pending; });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                connect(socket, &QTcpSocket::readyRead, socket, [&, socket, pending] {
                    *pending += socket->readAll();
                    qsizetype end;
                    while ((end = pending->indexOf("\r\n\r\n")) >= 0) {
                        pending->remove(0, end + 4);
                        ++requests;
                        socket->write("HTTP/1.1 200 OK\r\nContent-Length: " +
                                      QByteArray::number(body.size()) + "\r\n\r\n" + body);
                    }
                });
            }
        });
        const QString url = QStringLiteral("http://127.0.0.1:%1/file.bin").arg(host.serverPort());
        for (int i = 0; i < 3; ++i) {
            DownloadManager dm;
            QSignalSpy complete(&dm, &DownloadManager::downloadComplete);
            dm.startDownload(url, QStringLiteral("file%1.bin").arg(i), dir->path());
            QVERIFY(complete.wait(5000));
            QCOMPARE(readFile(target(QStringLiteral("file%1.bin").arg(i))), body);
        }
        QCOMPARE(requests, 3);
        QCOMPARE(connections, 1);
    }

    // Files one after another run on the threads the last one left
    // waiting, not on three new ones each; a thread that waited long enough
    // for its next task ends.
    void filesOneAfterAnotherReuseTheirThreads()
    {
        // Threads of the tests before (some still stopping a transfer on a
        // busy machine) end first, so only this test's threads are counted.
        DownloadThreads::setIdleTimeout(50);
        QTRY_COMPARE_WITH_TIMEOUT(DownloadThreads::threadCount(), 0, 30000);
        DownloadThreads::setIdleTimeout(DownloadThreads::kIdleTimeoutMs);
        for (int i = 0; i < 20; ++i) {
            DownloadManager dm;
            dm.setComputeSha256(true);
            QSignalSpy complete(&dm, &DownloadManager::downloadComplete);
            dm.startDownload(files->fileUrl("big.bin"), QStringLiteral("file%1.bin").arg(i),
                             dir->path());
            QVERIFY(complete.wait(5000));
            QTRY_VERIFY(dm.sha256().isFinished());
            QCOMPARE(dm.sha256().result(), FilesArea::sha256Hex(content));
        }
        // A transfer's own thread, and those of its writer and its digest,
        // which may still be finishing as the next file starts.
        QVERIFY2(DownloadThreads::threadCount() <= 6,
                 qPrintable(QString::number(DownloadThreads::threadCount())));
        DownloadThreads::setIdleTimeout(50);
        QTRY_COMPARE(DownloadThreads::threadCount(), 0);
        DownloadThreads::setIdleTimeout(DownloadThreads::kIdleTimeoutMs);
    }

    void unwritableDestinationReportsAndSendsNothing()
    {
        DownloadManager dm;
        QSignalSpy errors(&dm, &DownloadManager::downloadError);
        dm.startDownload(files->fileUrl("big.bin"), "file.bin", "/proc/no-such-place");
        QCOMPARE(errors.count(), 1);
        QVERIFY(errors.first().first().toString().startsWith("Cannot open file for writing: "));
        QVERIFY(!dm.isDownloading());
        QTest::qWait(50);
        QCOMPARE(server->requests().size(), 0);
    }
};

QUARNS_TEST_MAIN(TestDownloadManager)
#include "tst_downloadmanager.moc"

// Downloads a file whose size nobody named, as a game file without a size in
// its file list, into the folder named first, on a small file system of this
// program's own (mounted before any thread exists) that can spare 3 MiB
// beyond what a download leaves free. "endless": the host sends without
// end; "fits": it sends 1 MiB and closes. Prints how it ended; exit code 0
// when it ended as it should (the endless one stopped at what the disk can
// spare, said in the launcher's words, with most of the disk's reserve
// left free; the one that fits complete), 1 when not, 125 when no file
// system of its own could be mounted.

#include "DrippingServer.h"
#include "PrivateMount.h"
#include "TestEnvironment.h"

#include "updates/DownloadManager.h"
#include "updates/GameManifest.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <sys/statvfs.h>

#include <cstdio>

namespace {

qint64 freeBytes(const QString &folder)
{
    struct statvfs disk {};
    if (::statvfs(QFile::encodeName(folder).constData(), &disk) != 0)
        return -1;
    return qint64(disk.f_bavail) * qint64(disk.f_frsize);
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 3)
        return 2;
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const bool endless = qstrcmp(argv[2], "endless") == 0;
    constexpr qint64 kSpare = 3 * 1024 * 1024;
    const QByteArray size = "size=" + QByteArray::number(DownloadManager::kDiskReserve + kSpare);
    if (!mountPrivateFileSystem(folder, 0, size.constData())) {
        std::printf("no file system of its own\n");
        return kNoPrivateMount;
    }
    TestEnvironment::setUp();
    QCoreApplication app(argc, argv);

    DrippingServer::Plan plan;
    plan.head = {"HTTP/1.1 200 OK", "Connection: close"};
    plan.body = QByteArray(64 * 1024, 'u');
    plan.endlessBody = endless;
    if (!endless) {
        plan.body = QByteArray(1024 * 1024, 'u');
        plan.parts = 16;
    }
    DrippingServer host(plan);
    if (!host.isListening())
        return 2;

    QString error;
    bool complete = false;
    {
        DownloadManager download;
        download.setMaxFileSize(kUnsizedDownloadCeiling);
        download.setFreeSpaceBound(true);
        QObject::connect(&download, &DownloadManager::downloadError, &app,
                         [&](const QString &text) {
                             error = text;
                             app.quit();
                         });
        QObject::connect(&download, &DownloadManager::downloadComplete, &app, [&] {
            complete = true;
            app.quit();
        });
        download.startDownload(host.url(), QStringLiteral("game_7_big.pak"), folder);
        app.exec();
    }
    const QString file = folder + QStringLiteral("/game_7_big.pak");
    const qint64 written = QFileInfo(file).size();
    const qint64 left = freeBytes(folder);
    std::printf("complete %d, file %lld bytes, %lld bytes free, sent %lld, error: %s\n",
                int(complete), qlonglong(QFileInfo::exists(file) ? written : -1), qlonglong(left),
                qlonglong(host.bodyBytesSent()), qPrintable(error));
    std::fflush(stdout);
    if (!endless)
        return complete && error.isEmpty() && written == 1024 * 1024 ? 0 : 1;
    // What the disk could spare was reached and said so, long before the
    // disk was full.
    const bool said = error.startsWith(QStringLiteral("There is not enough disk space in ") +
                                       QDir::toNativeSeparators(folder) +
                                       QStringLiteral(" for game_7_big.pak, whose size the server "
                                                      "did not name: it grew past the ")) &&
                      error.endsWith(QStringLiteral(" that can be spared there. Free some space "
                                                    "and try again."));
    return !complete && said && host.bodyBytesSent() >= kSpare &&
                   left > DownloadManager::kDiskReserve / 2
               ? 0
               : 1;
}

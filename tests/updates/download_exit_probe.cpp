// Starts downloads that fail at once, each with its digest taken as it is
// written, removes each failed one's file as the game updater does, and ends
// the program within milliseconds of the first failure, while their threads
// are still winding down. "return" leaves main, and so destroys the
// application object first; "exit" calls exit() with the application object
// still there. The downloads go to the folder named second (by default one
// in the temporary home). Prints the threads that outlived the application
// object (for "return"); exit code 0 when none did.

#include "TestEnvironment.h"

#include "updates/DownloadFileWriter.h"
#include "updates/DownloadManager.h"
#include "updates/DownloadThreads.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <thread>

namespace {

// The names of the threads other than this one.
QStringList otherThreads()
{
    QStringList names;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    const QString self = QString::number(QCoreApplication::applicationPid());
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (task != self && comm.open(QIODevice::ReadOnly))
            names.append(QString::fromUtf8(comm.readAll().trimmed()));
    }
    return names;
}

// The threads other than this one once the joined ones are gone from the
// list: the system still lists a thread for a moment after a join of it
// returned. One that was never joined stays.
QStringList threadsLeft()
{
    QElapsedTimer waited;
    waited.start();
    QStringList left = otherThreads();
    while (!left.isEmpty() && waited.elapsed() < 2000) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        left = otherThreads();
    }
    return left;
}

} // namespace

int main(int argc, char *argv[])
{
    TestEnvironment::setUp();
    const bool viaExit = argc > 1 && qstrcmp(argv[1], "exit") == 0;
    int failures = 0;
    {
        QCoreApplication app(argc, argv);
        // A port nobody listens on: every transfer fails as it connects.
        quint16 port = 0;
        {
            QTcpServer closed;
            closed.listen(QHostAddress::LocalHost);
            port = closed.serverPort();
        }
        const QString folder = argc > 2 ? QString::fromLocal8Bit(argv[2])
                                        : TestEnvironment::root() + QStringLiteral("/downloads");
        QDir().mkpath(folder);
        std::list<DownloadManager> downloads(8);
        int i = 0;
        for (DownloadManager &download : downloads) {
            download.setComputeSha256(true);
            QObject::connect(&download, &DownloadManager::downloadError, &app, [&] {
                DownloadFileWriter::removeFile(download.filePath());
                ++failures;
                if (viaExit) {
                    std::printf("failed %d, ending with exit()\n", failures);
                    std::fflush(stdout);
                    std::exit(0);
                }
                QCoreApplication::quit();
            });
            download.startDownload(
                QStringLiteral("http://127.0.0.1:%1/file%2.bin").arg(port).arg(i),
                QStringLiteral("file%1.bin").arg(i), folder);
            ++i;
        }
        app.exec();
    }
    // Every download thread ended its work and was joined while the
    // application object went.
    const int running = DownloadThreads::threadCount();
    const QStringList left = threadsLeft();
    std::printf("failed %d, download threads running %d, threads after the application %d (%s)\n",
                failures, running, int(left.size()), qPrintable(left.join(QStringLiteral(", "))));
    return failures > 0 && running == 0 && left.isEmpty() ? 0 : 1;
}

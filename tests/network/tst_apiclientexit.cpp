#include "DevServerFixture.h"
#include "TestEnvironment.h"

#include "network/ApiClient.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QThread>
#include <QTimer>

#include <cstdio>

// The API client is a static that outlives the application object. Its
// access manager's worker thread must be gone by the time the application
// object is, or an event it delivers afterwards crashes the process at exit.
// Checked in a program of its own, since a test framework's application
// lives until the very end.

namespace {

int accessManagerThreads()
{
    int count = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().startsWith("QNetworkAccessM"))
            ++count;
    }
    return count;
}

} // namespace

int main(int argc, char **argv)
{
    TestEnvironment::setUp();
    bool answered = false;
    int threadsWhileRunning = 0;
    {
        QCoreApplication app(argc, argv);
        DevServerFixture dev;
        dev.signInNewUser();
        QEventLoop loop;
        ApiClient::instance().get(QStringLiteral("/api/inbox"), [&](bool ok, const QJsonObject &) {
            answered = ok;
            loop.quit();
        });
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
        threadsWhileRunning = accessManagerThreads();
    }
    // A finished thread can linger in /proc for a moment after Qt has let
    // it go; one still running after the application would stay for good.
    int threadsAfter = accessManagerThreads();
    for (int i = 0; i < 300 && threadsAfter > 0; ++i) {
        QThread::msleep(10);
        threadsAfter = accessManagerThreads();
    }
    std::printf("answered %d, access manager threads while running %d, after the "
                "application %d\n",
                answered, threadsWhileRunning, threadsAfter);
    // Without a worker thread while running the check below would prove
    // nothing.
    return answered && threadsWhileRunning > 0 && threadsAfter == 0 ? 0 : 1;
}

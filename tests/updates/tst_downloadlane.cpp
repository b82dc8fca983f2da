#include "TestEnvironment.h"

#include "updates/DownloadLane.h"
#include "updates/DownloadManager.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// An HTTP/1.1 host on loopback, on a thread of its own, that keeps its
// connections open: it answers while the test's thread is busy, and records
// each request with its connection and its time. "/missing/..." gets a 404,
// every other path 64 KiB; "/held/..." only once the test lets it go.
class KeepAliveServer {
public:
    struct Request {
        int connection = 0;
        QByteArray path;
        Clock::time_point at;
    };

    KeepAliveServer()
    {
        m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_listenFd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
            ::listen(m_listenFd, 8) == 0 &&
            ::getsockname(m_listenFd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
            m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~KeepAliveServer()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_listenFd);
    }

    QString url(const QString &path) const
    {
        return QStringLiteral("http://127.0.0.1:%1/%2").arg(m_port).arg(path);
    }

    // Waits (without the test's event loop) until count requests came in.
    bool waitForRequests(size_t count, int timeoutMs)
    {
        std::unique_lock lock(m_mutex);
        return m_arrived.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [&] { return m_requests.size() >= count; });
    }
    std::vector<Request> requests() const
    {
        const std::lock_guard lock(m_mutex);
        return m_requests;
    }

    static QByteArray body() { return QByteArray(64 * 1024, 'k'); }

    // Answers to "/held/..." wait until release().
    void release()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_held = false;
        }
        m_released.notify_all();
    }

private:
    bool readable(int fd) const
    {
        while (!m_stop) {
            pollfd poll{fd, POLLIN, 0};
            if (::poll(&poll, 1, 20) > 0)
                return true;
        }
        return false;
    }

    void answer(int fd, int connection)
    {
        QByteArray pending;
        char buffer[4096];
        while (readable(fd)) {
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0)
                return;
            pending.append(buffer, got);
            qsizetype end;
            while ((end = pending.indexOf("\r\n\r\n")) >= 0) {
                const QByteArray head = pending.left(end);
                pending.remove(0, end + 4);
                const QByteArray path = head.split(' ').value(1);
                {
                    const std::lock_guard lock(m_mutex);
                    m_requests.push_back({connection, path, Clock::now()});
                }
                m_arrived.notify_all();
                if (path.startsWith("/held/")) {
                    std::unique_lock lock(m_mutex);
                    while (m_held && !m_stop)
                        m_released.wait_for(lock, std::chrono::milliseconds(20));
                }
                const bool missing = path.startsWith("/missing/");
                const QByteArray content = missing ? QByteArray("gone") : body();
                const QByteArray answer =
                    QByteArray(missing ? "HTTP/1.1 404 Not Found\r\n" : "HTTP/1.1 200 OK\r\n") +
                    "Content-Length: " + QByteArray::number(content.size()) + "\r\n\r\n" + content;
                for (qsizetype sent = 0; sent < answer.size();) {
                    const ssize_t n = ::send(fd, answer.constData() + sent,
                                             size_t(answer.size() - sent), MSG_NOSIGNAL);
                    if (n <= 0)
                        return;
                    sent += n;
                }
            }
        }
    }

    void serve()
    {
        std::vector<std::thread> connections;
        int count = 0;
        while (readable(m_listenFd)) {
            const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            const int connection = ++count;
            connections.emplace_back([this, fd, connection] {
                answer(fd, connection);
                ::close(fd);
            });
        }
        for (std::thread &thread : connections)
            thread.join();
    }

    int m_listenFd = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::condition_variable m_released;
    bool m_held = true;
    std::vector<Request> m_requests;
    std::thread m_thread;
};

} // namespace

// Transfers that share a lane: one after another, each next request sent by
// the transfer's thread, and none past a failure before its owner heard.
class TestDownloadLane : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The owner's thread gives two transfers and is then busy: the second
    // request goes out all the same, on the first one's connection, after
    // the first answer; both ends are told (each file is closed on a writer
    // thread of its own, so not necessarily in the order given).
    void nextRequestGoesOutWithoutTheOwnersThread()
    {
        KeepAliveServer server;
        QTemporaryDir folder;
        const auto lane = std::make_shared<DownloadLane>();
        DownloadManager first;
        DownloadManager second;
        first.setLane(lane);
        second.setLane(lane);
        QStringList ended;
        connect(&first, &DownloadManager::downloadComplete, this,
                [&ended] { ended << QStringLiteral("first"); });
        connect(&second, &DownloadManager::downloadComplete, this,
                [&ended] { ended << QStringLiteral("second"); });
        first.startDownload(server.url("files/one.bin"), "one.bin", folder.path());
        second.startDownload(server.url("files/two.bin"), "two.bin", folder.path());
        QCOMPARE(second.state(), DownloadManager::State::Receiving);

        // No event of this thread runs while the lane works.
        QVERIFY(server.waitForRequests(2, 20000));
        const std::vector<KeepAliveServer::Request> requests = server.requests();
        QCOMPARE(requests.at(0).path, QByteArray("/files/one.bin"));
        QCOMPARE(requests.at(1).path, QByteArray("/files/two.bin"));
        QCOMPARE(requests.at(1).connection, requests.at(0).connection);

        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 2, 20000);
        ended.sort();
        QCOMPARE(ended, QStringList({"first", "second"}));
        for (const QString &name : {QStringLiteral("one.bin"), QStringLiteral("two.bin")}) {
            QFile file(folder.filePath(name));
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), KeepAliveServer::body());
        }
        QTRY_COMPARE(lane->pending(), 0);
    }

    // A failed transfer holds the lane: the next request goes out only once
    // the failure was told on the owner's thread, so an owner that stops
    // at a failure never has the files after it fetched.
    void failureHoldsTheLaneUntilItIsTold()
    {
        KeepAliveServer server;
        QTemporaryDir folder;
        const auto lane = std::make_shared<DownloadLane>();
        DownloadManager failing;
        DownloadManager next;
        failing.setLane(lane);
        next.setLane(lane);
        Clock::time_point told;
        QSignalSpy failed(&failing, &DownloadManager::downloadError);
        connect(&failing, &DownloadManager::downloadError, this, [&told] { told = Clock::now(); });
        QSignalSpy complete(&next, &DownloadManager::downloadComplete);
        failing.startDownload(server.url("missing/one.bin"), "one.bin", folder.path());
        next.startDownload(server.url("files/two.bin"), "two.bin", folder.path());

        // Busy while the failure comes: the lane waits for this thread.
        QVERIFY(server.waitForRequests(1, 20000));
        QVERIFY(!server.waitForRequests(2, 300));
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(complete.count(), 1, 20000);
        const std::vector<KeepAliveServer::Request> requests = server.requests();
        QCOMPARE(requests.size(), size_t(2));
        QVERIFY(requests.at(1).at >= told);
    }

    // Transfers dropped before their turn never ask for anything; the lane
    // goes on with the next one that is still wanted.
    void droppedTransfersAreNeverRequested()
    {
        KeepAliveServer server;
        QTemporaryDir folder;
        const auto lane = std::make_shared<DownloadLane>();
        DownloadManager first;
        DownloadManager dropped;
        DownloadManager last;
        for (DownloadManager *download : {&first, &dropped, &last})
            download->setLane(lane);
        QSignalSpy firstComplete(&first, &DownloadManager::downloadComplete);
        QSignalSpy lastComplete(&last, &DownloadManager::downloadComplete);
        // The first answer waits until the drop, so the drop comes before
        // the dropped transfer's turn however busy the machine is.
        first.startDownload(server.url("held/one.bin"), "one.bin", folder.path());
        dropped.startDownload(server.url("files/two.bin"), "two.bin", folder.path());
        last.startDownload(server.url("files/three.bin"), "three.bin", folder.path());
        dropped.cancel();
        server.release();
        QTRY_COMPARE_WITH_TIMEOUT(lastComplete.count(), 1, 20000);
        // Each file is closed on a writer thread of its own: the first one's
        // end may be told after the last one's.
        QTRY_COMPARE(firstComplete.count(), 1);
        const std::vector<KeepAliveServer::Request> requests = server.requests();
        QCOMPARE(requests.size(), size_t(2));
        QCOMPARE(requests.at(0).path, QByteArray("/held/one.bin"));
        QCOMPARE(requests.at(1).path, QByteArray("/files/three.bin"));
        QVERIFY(!QFile::exists(folder.filePath("two.bin")));
    }
};

QUARNS_TEST_MAIN(TestDownloadLane)
#include "tst_downloadlane.moc"

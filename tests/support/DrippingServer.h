#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

// An HTTP host on loopback that answers slowly, from a thread of its own:
// it keeps sending while the test's thread is busy and does not return to
// its event loop. Each connection gets the same answer: by default one body
// in parts with a pause between them, after a 200 with its length; a plan
// can make the header lines trickle, or the head or the body never end.
class DrippingServer {
public:
    struct Plan {
        // The status line and the header lines, without line ends.
        QList<QByteArray> head{"HTTP/1.1 200 OK", "Connection: close"};
        // Pause before each header line after the status line; 0 sends the
        // head at once.
        int headerIntervalMs = 0;
        // After its lines the head goes on, one more line every
        // headerIntervalMs, and never ends.
        bool endlessHead = false;
        QByteArray body;
        // The body in this many parts, intervalMs apart.
        int parts = 1;
        int intervalMs = 0;
        // The body is sent again and again until the client goes.
        bool endlessBody = false;
        // The socket's send buffer (SO_SNDBUF); 0 leaves the system's.
        int sendBufferBytes = 0;
    };

    DrippingServer(QByteArray body, int parts, int intervalMs)
        : DrippingServer(sized(std::move(body), parts, intervalMs))
    {
    }
    explicit DrippingServer(Plan plan)
        : m_plan(std::move(plan))
    {
        m_plan.parts = std::max(m_plan.parts, 1);
        m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listenFd < 0 || ::bind(m_listenFd, reinterpret_cast<sockaddr *>(&address), length) ||
            ::listen(m_listenFd, 4) ||
            ::getsockname(m_listenFd, reinterpret_cast<sockaddr *>(&address), &length))
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~DrippingServer()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_listenFd >= 0)
            ::close(m_listenFd);
    }
    DrippingServer(const DrippingServer &) = delete;
    DrippingServer &operator=(const DrippingServer &) = delete;

    bool isListening() const { return m_port != 0; }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/drip.bin").arg(m_port); }
    // Bytes of the body sent so far, over all connections.
    qint64 bodyBytesSent() const { return m_bodySent; }
    // Connections whose answer ended: sent whole, or given up by the client.
    int connectionsClosed() const { return m_closed; }

private:
    static Plan sized(QByteArray body, int parts, int intervalMs)
    {
        Plan plan;
        plan.head = {"HTTP/1.1 200 OK", "Content-Length: " + QByteArray::number(body.size()),
                     "Connection: close"};
        plan.body = std::move(body);
        plan.parts = parts;
        plan.intervalMs = intervalMs;
        return plan;
    }

    void pause(int ms) const
    {
        for (int slept = 0; slept < ms && !m_stop; slept += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(10, ms - slept)));
    }

    bool sendHead(int fd) const
    {
        const QList<QByteArray> &head = m_plan.head;
        for (qsizetype i = 0; i < head.size(); ++i) {
            if (i > 0)
                pause(m_plan.headerIntervalMs);
            const QByteArray line = head[i] + "\r\n";
            if (m_stop || !sendAll(fd, line.constData(), line.size()))
                return false;
        }
        for (int n = 1; m_plan.endlessHead; ++n) {
            pause(m_plan.headerIntervalMs);
            const QByteArray line =
                "X-Drip-" + QByteArray::number(n) + ": " + QByteArray::number(n) + "\r\n";
            if (m_stop || !sendAll(fd, line.constData(), line.size()))
                return false;
        }
        return sendAll(fd, "\r\n", 2);
    }

    bool sendBody(int fd)
    {
        const QByteArray &body = m_plan.body;
        const qsizetype step =
            std::max<qsizetype>((body.size() + m_plan.parts - 1) / m_plan.parts, 1);
        for (qsizetype from = 0; from < body.size(); from += step) {
            if (from > 0)
                pause(m_plan.intervalMs);
            const qsizetype size = std::min(step, body.size() - from);
            if (m_stop || !sendAll(fd, body.constData() + from, size))
                return false;
            m_bodySent += size;
        }
        return true;
    }

    // Waits for fd to become ready; false when the server stops first.
    bool waitFor(int fd, short events) const
    {
        while (!m_stop) {
            pollfd entry{fd, events, 0};
            if (::poll(&entry, 1, 50) > 0)
                return true;
        }
        return false;
    }

    bool sendAll(int fd, const char *data, qsizetype size) const
    {
        while (size > 0) {
            if (!waitFor(fd, POLLOUT))
                return false;
            const ssize_t sent = ::send(fd, data, size_t(size), MSG_NOSIGNAL);
            if (sent <= 0)
                return false;
            data += sent;
            size -= sent;
        }
        return true;
    }

    void answer(int fd)
    {
        QByteArray request;
        char buffer[4096];
        while (!request.contains("\r\n\r\n")) {
            if (!waitFor(fd, POLLIN))
                return;
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0)
                return;
            request.append(buffer, got);
        }
        if (!sendHead(fd))
            return;
        // An endless body starts again each time it was all sent.
        while (sendBody(fd) && m_plan.endlessBody && !m_stop && !m_plan.body.isEmpty())
            continue;
    }

    void serve()
    {
        while (waitFor(m_listenFd, POLLIN)) {
            const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            if (m_plan.sendBufferBytes > 0)
                ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &m_plan.sendBufferBytes,
                             sizeof m_plan.sendBufferBytes);
            answer(fd);
            ::close(fd);
            ++m_closed;
        }
    }

    Plan m_plan;
    std::atomic<qint64> m_bodySent{0};
    std::atomic<int> m_closed{0};
    int m_listenFd = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

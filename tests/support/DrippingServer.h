#pragma once

#include <QByteArray>
#include <QString>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

// An HTTP host on loopback that serves one body in parts with a pause
// between them, from a thread of its own: it keeps sending while the test's
// thread is busy and does not return to its event loop. Each connection gets
// the whole body after a 200 with its length.
class DrippingServer {
public:
    DrippingServer(QByteArray body, int parts, int intervalMs)
        : m_body(std::move(body))
        , m_parts(std::max(parts, 1))
        , m_intervalMs(intervalMs)
    {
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

private:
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

    void answer(int fd) const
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
        const QByteArray head =
            "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(m_body.size()) +
            "\r\nConnection: close\r\n\r\n";
        if (!sendAll(fd, head.constData(), head.size()))
            return;
        const qsizetype step = (m_body.size() + m_parts - 1) / m_parts;
        for (qsizetype from = 0; from < m_body.size(); from += step) {
            if (from > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(m_intervalMs));
            const qsizetype size = std::min(step, m_body.size() - from);
            if (m_stop || !sendAll(fd, m_body.constData() + from, size))
                return;
        }
    }

    void serve()
    {
        while (waitFor(m_listenFd, POLLIN)) {
            const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            answer(fd);
            ::close(fd);
        }
    }

    const QByteArray m_body;
    const int m_parts;
    const int m_intervalMs;
    int m_listenFd = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

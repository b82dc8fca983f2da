#pragma once

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

// A relay on loopback between a launcher and its server, on raw sockets:
// every connection is passed on to the server byte for byte, both ways,
// except for the requests that cutNext() names. Such a request reaches the
// server whole; once the server's answer begins, the relay closes the
// launcher's connection without passing any of it on, as a relay that lost
// its line after forwarding.
class CuttingRelay {
public:
    explicit CuttingRelay(quint16 serverPort)
        : m_serverPort(serverPort)
    {
        m_listener.listen(QHostAddress::LocalHost);
        QObject::connect(&m_listener, &QTcpServer::newConnection, &m_listener, [this] {
            while (QTcpSocket *client = m_listener.nextPendingConnection())
                link(client);
        });
    }
    ~CuttingRelay()
    {
        for (const auto &l : std::as_const(m_links)) {
            if (l->client)
                l->client->abort();
            if (l->server)
                l->server->abort();
        }
    }

    QString httpUrl() const
    {
        return QStringLiteral("http://127.0.0.1:%1").arg(m_listener.serverPort());
    }
    // The next `count` requests whose first line starts with `start` (such
    // as "POST /api/messenger/send") lose their answer.
    void cutNext(const QByteArray &start, int count)
    {
        m_cutStart = start;
        m_toCut = count;
    }
    // Requests passed on whose first line starts with `start`.
    int passed(const QByteArray &start) const
    {
        int n = 0;
        for (const QByteArray &line : m_requestLines)
            n += line.startsWith(start) ? 1 : 0;
        return n;
    }
    int answersCut() const { return m_cut; }

private:
    struct Link {
        QPointer<QTcpSocket> client;
        QPointer<QTcpSocket> server;
        QByteArray request; // of the request not yet whole
        bool cutAnswer = false;
    };

    void link(QTcpSocket *client)
    {
        auto l = std::make_shared<Link>();
        l->client = client;
        l->server = new QTcpSocket(client);
        m_links.append(l);
        QObject::connect(client, &QTcpSocket::readyRead, client, [this, l] { fromClient(*l); });
        QObject::connect(client, &QTcpSocket::disconnected, client, [l] {
            if (l->server)
                l->server->disconnectFromHost();
        });
        QObject::connect(l->server, &QTcpSocket::readyRead, l->server, [this, l] {
            const QByteArray answer = l->server->readAll();
            if (!l->cutAnswer) {
                if (l->client)
                    l->client->write(answer);
                return;
            }
            ++m_cut;
            if (l->client)
                l->client->close();
            l->server->close();
        });
        QObject::connect(l->server, &QTcpSocket::disconnected, l->server, [l] {
            if (l->client)
                l->client->disconnectFromHost();
        });
        l->server->connectToHost(QHostAddress::LocalHost, m_serverPort);
    }

    void fromClient(Link &l)
    {
        const QByteArray bytes = l.client->readAll();
        l.request += bytes;
        // Passed on as it comes; a request's end decides its answer's fate.
        l.server->write(bytes);
        for (;;) {
            const qsizetype end = l.request.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            qsizetype length = 0;
            const QList<QByteArray> lines = l.request.left(end).split('\n');
            for (const QByteArray &line : lines) {
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
            }
            if (l.request.size() < end + 4 + length)
                return;
            const QByteArray first = lines.first().trimmed();
            m_requestLines.append(first);
            if (m_toCut > 0 && first.startsWith(m_cutStart)) {
                --m_toCut;
                l.cutAnswer = true;
            }
            l.request.remove(0, end + 4 + length);
        }
    }

    quint16 m_serverPort;
    QTcpServer m_listener;
    QList<std::shared_ptr<Link>> m_links;
    QList<QByteArray> m_requestLines;
    QByteArray m_cutStart;
    int m_toCut = 0;
    int m_cut = 0;
};

/*
 * Carries a one-line quit request between two processes over a local socket. The listener claims
 * the path only after a probe finds nobody answering there, then reads lines from each connection
 * until one is the request. The sender connects to the same path, writes that line and hangs up
 * without waiting for a reply.
 */
#include "platform/QuitRequestChannel.h"

#include "platform/RuntimeDir.h"

#include <QLocalServer>
#include <QLocalSocket>

namespace {
constexpr qsizetype kMaxLine = 64;
}

QuitRequestListener::QuitRequestListener(QObject *parent)
    : QObject(parent)
{
}

QuitRequestListener::~QuitRequestListener() = default;

QString QuitRequestListener::socketPath()
{
    return runtimeDirectory() + QStringLiteral("/RerideDudaRuvedidi.Quit");
}

bool QuitRequestListener::listen()
{
    // Created once and kept, so calling again after a failure retries without connecting the
    // signal twice.
    if (!m_server) {
        m_server = new QLocalServer(this);
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        connect(m_server, &QLocalServer::newConnection, this,
                &QuitRequestListener::onNewConnection);
    }
    const QString path = socketPath();
    // Qt replaces an existing socket file when it listens, so look for a
    // live listener first: a launcher of another session keeps its socket.
    QLocalSocket probe;
    probe.connectToServer(path);
    if (probe.waitForConnected(200)) {
        m_error = QStringLiteral("another launcher of this user already listens on ") + path;
        return false;
    }
    QLocalServer::removeServer(path);
    if (m_server->listen(path))
        return true;
    m_error = m_server->errorString();
    return false;
}

void QuitRequestListener::onNewConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // A line that arrives in parts stays buffered until its newline comes with a later
            // readyRead.
            while (socket->canReadLine()) {
                const QByteArray line = socket->readLine(kMaxLine).trimmed();
                if (line == "quit") {
                    // The return below skips what is left, so "quit\nquit\n" arriving together
                    // asks only once.
                    socket->disconnectFromServer();
                    Q_EMIT quitRequested();
                    return;
                }
            }
            // Nothing but a request line is expected; drop anything unbounded.
            if (socket->bytesAvailable() > kMaxLine)
                socket->abort();
        });
    }
}

bool sendQuitRequest(int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(QuitRequestListener::socketPath());
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write("quit\n");
    // True means the bytes left this socket, not that the launcher has read them. Both waits use
    // the full timeout, so the default can block for about two seconds.
    const bool written = socket.waitForBytesWritten(timeoutMs);
    socket.disconnectFromServer();
    return written;
}

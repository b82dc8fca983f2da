/*
 * Lets one process per key run as the launcher and makes a later start bring up the windows of the
 * first. claimSingleInstance() tries the lock; the process that does not get it connects to the
 * hand-over socket, sends "show\n" and waits for "ok\n". SingleInstanceServer is the other end and
 * derives the socket path from its key, so both sides need the same key.
 */
#include "core/SingleInstance.h"

#include "core/Log.h"
#include "platform/Alert.h"
#include "platform/InstanceLock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QWindow>

namespace {

const char kCaption[] = "RerideDudaRuvedidi";

void alertNotResponding()
{
    const QString text =
        QStringLiteral("RerideDudaRuvedidi is already running but not responding.\n\n"
                       "Close it in the system monitor (RerideDudaRuvedidi) and start it again.");
    logWarning(QStringLiteral("Hand-over failed: ") + text);
    showAlert(QLatin1String(kCaption), text);
}

// True when the first instance answered "ok\n".
bool handOver(const QString &key, const HandOverTiming &timing)
{
    const QString path = InstanceLock::handOverSocketPath(key);
    // The first instance may hold the lock before its server listens, hence the repeated attempts.
    // With the defaults, 15 rounds of up to 300 ms waiting and a 200 ms pause take at most about
    // 7.5 seconds. Only connecting is retried: once connected, the answer decides.
    for (int attempt = 0; attempt < timing.attempts; ++attempt) {
        QLocalSocket socket;
        socket.connectToServer(path, QIODevice::ReadWrite);
        if (socket.waitForConnected(timing.connectWaitMs)) {
            socket.write("show\n");
            socket.waitForBytesWritten(timing.writeWaitMs);
            QByteArray answer;
            QElapsedTimer waited;
            waited.start();
            // The answer has three bytes and may arrive in pieces. Each wait gets only the time
            // left, so after 500 ms of 2000 the next one lasts at most 1500.
            while (answer.size() < 3 && waited.elapsed() < timing.answerWaitMs &&
                   socket.state() == QLocalSocket::ConnectedState) {
                if (socket.waitForReadyRead(int(timing.answerWaitMs - waited.elapsed())))
                    answer += socket.readAll();
            }
            // The server disconnects right after answering, which can end the loop with bytes
            // still unread; they are picked up here.
            answer += socket.readAll();
            return answer.startsWith("ok\n");
        }
        QThread::msleep(timing.pauseMs);
    }
    return false;
}

} // namespace

QString singleInstanceKey()
{
    // The same home path with another session number gives another key, so each session has its
    // own first instance. Hashing also keeps the name short, however long the path is.
    const QByteArray seed =
        QDir::homePath().toUtf8() + '#' + QByteArray::number(InstanceLock::sessionNumber());
    const QByteArray hex = QCryptographicHash::hash(seed, QCryptographicHash::Sha256).toHex();
    return QStringLiteral("RerideDudaRuvedidi-") + QString::fromLatin1(hex.left(16));
}

bool claimSingleInstance(const QString &key, bool autostart, const HandOverTiming &timing)
{
    if (InstanceLock::acquire(key) == InstanceLock::Result::Acquired)
        return true;

    // Checked before the hand-over, so an automatic start does not bring up the window of a
    // running launcher.
    if (autostart) {
        logInfo(QStringLiteral("Autostart: launcher already running - nothing to do"));
        return false;
    }
    if (handOver(key, timing))
        logInfo(QStringLiteral("RerideDudaRuvedidi already running - handed over to it"));
    else
        alertNotResponding();
    return false;
}

SingleInstanceServer::SingleInstanceServer(const QString &key, WindowList windows, QObject *parent)
    : QObject(parent)
    , m_server(new QLocalServer(this))
    , m_windows(std::move(windows))
{
    const QString path = InstanceLock::handOverSocketPath(key);
    // Has to be set before listen(), since it decides the access rights the socket is created
    // with.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(path)) {
        // We hold the instance lock, so whatever sits under the name is stale.
        QLocalServer::removeServer(path);
        if (!m_server->listen(path)) {
            logWarning(QStringLiteral("Single-instance server not available: ") +
                       m_server->errorString());
            return;
        }
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstanceServer::onNewConnection);
}

SingleInstanceServer::~SingleInstanceServer() = default;

bool SingleInstanceServer::isListening() const
{
    return m_server->isListening();
}

void SingleInstanceServer::onNewConnection()
{
    // One signal may stand for several waiting connections, so the queue is emptied each time.
    while (QLocalSocket *client = m_server->nextPendingConnection()) {
        // The server owns its sockets until it is destroyed itself; without this, each hand-over
        // would leave one behind.
        connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
        connect(client, &QLocalSocket::readyRead, client, [this, client] { showWindows(client); });
    }
}

void SingleInstanceServer::showWindows(QLocalSocket *client)
{
    client->readAll();
    if (m_windows) {
        for (QWindow *window : m_windows()) {
            // Clears only the minimized bit, so a maximized window comes back maximized.
            window->setWindowStates(window->windowStates() & ~Qt::WindowMinimized);
            window->show();
            window->raise();
            window->requestActivate();
        }
    }
    logInfo(QStringLiteral("Launcher started a second time - brought the window to the front"));
    // Sent after the windows are shown, so a launcher that hangs before this point gives no answer
    // and the second start shows its alert. disconnectFromServer() still sends pending bytes
    // before it closes.
    client->write("ok\n");
    client->flush();
    client->disconnectFromServer();
}

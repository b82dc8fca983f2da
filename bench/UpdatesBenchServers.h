#pragma once

// The servers the updates benchmark downloads from: nginx as the reference
// server, and the stand-in on a thread of its own.

#include "devserver/DevServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QObject>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <functional>

#include <signal.h>
#include <sys/prctl.h>

namespace UpdatesBench {

// nginx serving a folder on a free loopback port, as a reference server: its
// configuration, logs and temporary folders live in a folder of its own, it
// runs in the foreground as one process, and it ends with this process.
class Nginx {
public:
    bool start(const QString &root, const QString &workDir)
    {
        const QString program = QStandardPaths::findExecutable(
            "nginx", {"/usr/sbin", "/usr/local/sbin", "/usr/bin", "/usr/local/bin"});
        if (program.isEmpty()) {
            m_problem = QStringLiteral("nginx is not installed");
            return false;
        }
        QDir().mkpath(workDir + "/temp");
        for (int attempt = 0; attempt < 5; ++attempt) {
            if (tryPort(program, root, workDir, freePort()))
                return true;
        }
        return false;
    }
    ~Nginx()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
    QString url(const QString &name) const
    {
        return QStringLiteral("http://127.0.0.1:%1/%2").arg(m_port).arg(name);
    }
    QString problem() const { return m_problem; }

private:
    static quint16 freePort()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        return probe.serverPort();
    }

    bool tryPort(const QString &program, const QString &root, const QString &workDir, quint16 port)
    {
        const QString temp = workDir + "/temp";
        const QString config = QStringLiteral(R"(daemon off;
master_process off;
worker_processes 1;
pid %1/nginx.pid;
error_log %1/error.log;
events { worker_connections 64; }
http {
    access_log off;
    sendfile on;
    tcp_nopush on;
    client_body_temp_path %2/body;
    proxy_temp_path %2/proxy;
    fastcgi_temp_path %2/fastcgi;
    uwsgi_temp_path %2/uwsgi;
    scgi_temp_path %2/scgi;
    types { application/octet-stream bin; }
    server {
        listen 127.0.0.1:%3;
        root %4;
    }
}
)")
                                   .arg(workDir, temp)
                                   .arg(port)
                                   .arg(root);
        QFile file(workDir + "/nginx.conf");
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(config.toUtf8()) != config.toUtf8().size() || !file.flush())
            qFatal("cannot write the nginx configuration");
        file.close();
        // A benchmark killed half-way takes its server with it.
        m_process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(
            program, {"-p", workDir, "-c", workDir + "/nginx.conf", "-e", workDir + "/error.log"});
        if (!m_process.waitForStarted(5000)) {
            m_problem = QStringLiteral("nginx did not start");
            return false;
        }
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 5000 && m_process.state() == QProcess::Running) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, port);
            if (socket.waitForConnected(200)) {
                m_port = port;
                return true;
            }
            QThread::msleep(20);
        }
        m_process.kill();
        m_process.waitForFinished(5000);
        m_problem = QStringLiteral("nginx did not answer on port %1").arg(port);
        return false;
    }

    QProcess m_process;
    quint16 m_port = 0;
    QString m_problem;
};

// The devserver on a thread of its own, so that serving the file does not
// share a thread with the client being measured.
class ServerThread {
public:
    ServerThread()
    {
        m_thread.start();
        m_anchor.moveToThread(&m_thread);
        QMetaObject::invokeMethod(
            &m_anchor,
            [this] {
                m_server = new DevServer(DevServer::Options{false});
                m_server->start();
            },
            Qt::BlockingQueuedConnection);
    }
    ~ServerThread()
    {
        QMetaObject::invokeMethod(
            &m_anchor, [this] { delete m_server; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    template <typename F>
    void run(F f)
    {
        QMetaObject::invokeMethod(
            &m_anchor, [&] { f(*m_server); }, Qt::BlockingQueuedConnection);
    }

private:
    QThread m_thread;
    QObject m_anchor;
    DevServer *m_server = nullptr;
};

// A host of the game files: its name and the address of a file under the
// benchmark's folder.
struct Server {
    QString name;
    std::function<QString(const QString &path)> url;
};

} // namespace UpdatesBench

/*
 * Runs a dbus-daemon on a socket in the object's temporary folder. The constructor writes the
 * configuration, starts the program and reads the address it prints; a step that fails leaves its
 * reason in m_error and m_address empty. The destructor stops the process before the folder member
 * goes.
 */
#include "PrivateSessionBus.h"

#include <QFile>
#include <QStandardPaths>

PrivateSessionBus::PrivateSessionBus()
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (program.isEmpty()) {
        m_error = QStringLiteral("dbus-daemon is not installed (package dbus-daemon)");
        return;
    }
    const QString config = m_folder.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    if (!m_folder.isValid() || !file.open(QIODevice::WriteOnly)) {
        m_error = QStringLiteral("no temporary folder for the bus");
        return;
    }
    // Anyone on this bus may own and call anything: it is the test's alone.
    file.write(
        QStringLiteral(
            R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)")
            .arg(m_folder.filePath(QStringLiteral("bus")))
            .toUtf8());
    // Closing flushes the buffered text, so the daemon finds a whole configuration.
    file.close();
    m_daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Without forking, the daemon stays the very process m_daemon watches and can stop; its
    // address comes on standard output.
    m_daemon.start(program, {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                             QStringLiteral("--print-address=1")});
    if (!m_daemon.waitForStarted(5000)) {
        m_error = QStringLiteral("dbus-daemon did not start: ") + m_daemon.errorString();
        return;
    }
    // Output may arrive in pieces, so this waits for a full line, and gives up when the daemon
    // exits or stays silent for five seconds.
    while (!m_daemon.canReadLine() && m_daemon.waitForReadyRead(5000)) {
    }
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    if (m_address.isEmpty())
        m_error = QStringLiteral("dbus-daemon named no address");
}

PrivateSessionBus::~PrivateSessionBus()
{
    if (m_daemon.state() == QProcess::NotRunning)
        return;
    m_daemon.terminate();
    if (!m_daemon.waitForFinished(5000)) {
        m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }
}

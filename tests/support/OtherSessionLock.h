#pragma once

#include "platform/ProcessWatch.h"
#include "services/GameFolder.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>

#include <csignal>

// A game's lock held by another process, as the user's launcher in another
// login session holds it while it works on the game: `flock` holds the lock
// file, and the note (in GameFolder's form) names that process and what it
// works at. release() lets go as a launcher does (the note emptied, then the
// lock); kill() ends the holder as a kill would, its note left behind.
// Whoever links it links quarns_services.
class OtherSessionLock {
public:
    // activity as the note names it: "install", "update", "verify",
    // "uninstall", "remove-files", "start".
    OtherSessionLock(int gameId, const QByteArray &activity)
        : m_path(GameFolder::lockPath(gameId))
    {
        QDir().mkpath(QFileInfo(m_path).absolutePath());
        // The lock's descriptor is closed for the command: only flock holds
        // it, so a kill of flock lets go of the lock.
        m_holder.start(QStringLiteral("flock"),
                       {QStringLiteral("--nonblock"), QStringLiteral("--close"), m_path,
                        QStringLiteral("sh"), QStringLiteral("-c"),
                        QStringLiteral("echo held; exec cat")});
        const QDeadlineTimer deadline(20000);
        while (!m_holder.canReadLine() && m_holder.state() != QProcess::NotRunning &&
               !deadline.hasExpired())
            m_holder.waitForReadyRead(100);
        if (m_holder.readLine().trimmed() != "held")
            return;
        const qint64 pid = m_holder.processId();
        QFile note(m_path);
        m_held = note.open(QIODevice::ReadWrite) && note.resize(0) &&
                 note.write(activity + ' ' + QByteArray::number(pid) + ' ' +
                            QByteArray::number(WatchedProcess::startTimeOf(pid)) + '\n') > 0;
    }
    ~OtherSessionLock() { release(); }
    OtherSessionLock(const OtherSessionLock &) = delete;
    OtherSessionLock &operator=(const OtherSessionLock &) = delete;

    bool isHeld() const { return m_held; }

    void release()
    {
        if (m_held)
            QFile(m_path).resize(0);
        end();
    }

    void kill()
    {
        if (m_holder.state() != QProcess::NotRunning)
            ::kill(pid_t(m_holder.processId()), SIGKILL);
        end();
    }

private:
    void end()
    {
        m_held = false;
        if (m_holder.state() == QProcess::NotRunning)
            return;
        // The command ends with its input.
        m_holder.closeWriteChannel();
        if (!m_holder.waitForFinished(10000))
            m_holder.kill();
        m_holder.waitForFinished(10000);
    }

    QString m_path;
    QProcess m_holder;
    bool m_held = false;
};

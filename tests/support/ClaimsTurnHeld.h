#pragma once

#include "updates/DiskClaimFiles.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QString>

// The disk claims' turn held by the user's launcher in another session:
// `flock` in a process of its own holds the turn file for at most mostMs and
// lets go by itself then, whatever this process does meanwhile (a GUI
// thread that waits for the turn cannot let go of it), or sooner when
// released.
class ClaimsTurnHeld {
public:
    explicit ClaimsTurnHeld(int mostMs)
    {
        const QString folder = DiskClaimFiles::defaultFolder();
        QDir().mkpath(folder);
        m_holder.start(QStringLiteral("flock"),
                       {QStringLiteral("--close"), folder + QStringLiteral("/.turn"),
                        QStringLiteral("sh"), QStringLiteral("-c"),
                        QStringLiteral("echo held; exec sleep %1").arg(mostMs / 1000.0)});
        const QDeadlineTimer deadline(20000);
        while (!m_holder.canReadLine() && m_holder.state() != QProcess::NotRunning &&
               !deadline.hasExpired())
            m_holder.waitForReadyRead(100);
        m_held = m_holder.readLine().trimmed() == "held";
    }
    ~ClaimsTurnHeld() { release(); }
    ClaimsTurnHeld(const ClaimsTurnHeld &) = delete;
    ClaimsTurnHeld &operator=(const ClaimsTurnHeld &) = delete;

    bool isHeld() const { return m_held && m_holder.state() != QProcess::NotRunning; }
    void release()
    {
        m_held = false;
        if (m_holder.state() == QProcess::NotRunning)
            return;
        m_holder.kill();
        m_holder.waitForFinished(10000);
    }

private:
    QProcess m_holder;
    bool m_held = false;
};

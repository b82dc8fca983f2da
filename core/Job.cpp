/*
 * Keeps the state of one run and lets it change only along permitted steps. Each change stores its
 * values first and signals afterwards, so a directly connected listener reads the new state. The
 * three ways to end share one path, which refuses a second end.
 */
#include "core/Job.h"

bool Job::hasEnded() const
{
    return m_status == Status::Succeeded || m_status == Status::Failed ||
           m_status == Status::Cancelled;
}

double Job::fraction() const
{
    // A total of zero or less counts as unknown, which also avoids dividing by zero; 150 done of
    // 100 is held at 1.0.
    if (m_total <= 0)
        return 0.0;
    return qBound(0.0, double(m_done) / double(m_total), 1.0);
}

QString Job::statusName(Status status)
{
    switch (status) {
    case Status::Idle:
        return QStringLiteral("idle");
    case Status::Running:
        return QStringLiteral("running");
    case Status::Paused:
        return QStringLiteral("paused");
    case Status::Succeeded:
        return QStringLiteral("succeeded");
    case Status::Failed:
        return QStringLiteral("failed");
    case Status::Cancelled:
        return QStringLiteral("cancelled");
    }
    return {};
}

bool Job::begin()
{
    // A paused run counts as running here, so only an idle or ended job begins anew.
    if (isRunning())
        return false;
    m_status = Status::Running;
    m_failureText.clear();
    m_done = 0;
    m_total = 0;
    Q_EMIT statusChanged();
    Q_EMIT progressed(m_done, m_total);
    return true;
}

bool Job::markPaused()
{
    if (m_status != Status::Running)
        return false;
    m_status = Status::Paused;
    Q_EMIT statusChanged();
    return true;
}

bool Job::markResumed()
{
    if (m_status != Status::Paused)
        return false;
    m_status = Status::Running;
    Q_EMIT statusChanged();
    return true;
}

bool Job::succeed()
{
    return end(Status::Succeeded, {});
}

bool Job::failWith(const QString &text)
{
    return end(Status::Failed, text);
}

bool Job::markCancelled()
{
    return end(Status::Cancelled, {});
}

bool Job::end(Status outcome, const QString &text)
{
    // A job that never began may still be cancelled or refused (a start
    // asked for with nothing to work on); a second end of a run is late.
    if (hasEnded())
        return false;
    m_status = outcome;
    // Replaced on every end, so success and cancelling leave the text empty.
    m_failureText = text;
    Q_EMIT statusChanged();
    Q_EMIT ended(outcome);
    return true;
}

void Job::setProgress(qint64 done, qint64 total)
{
    // A repeat of the same numbers sends no signal.
    if (hasEnded() || (done == m_done && total == m_total))
        return;
    m_done = done;
    m_total = total;
    Q_EMIT progressed(done, total);
}

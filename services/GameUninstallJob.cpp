/*
 * Deletes one game's folder on a worker thread and reports the end on the thread the job lives on.
 * start() runs removeGameFiles() on the worker and posts its result as a queued call to onDone(),
 * which joins the worker, lets the game's lock go and ends the job. Stopping works through the
 * atomic m_stop alone: cancel(), abandon() and the destructor set it, and the removal gets a
 * pointer to it. The other members are written on the job's own thread.
 */
#include "services/GameUninstallJob.h"

#include <QCoreApplication>
#include <QDir>
#include <QMetaObject>

GameUninstallJob::GameUninstallJob(const Options &options, QObject *parent)
    : Job(parent)
    , m_options(options)
{
}

GameUninstallJob::~GameUninstallJob()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

QString GameUninstallJob::outcomeName() const
{
    // m_removal holds default values until onDone() stores the result, so its outcome would
    // mislead before the end.
    if (!hasEnded())
        return {};
    switch (m_removal.outcome) {
    case GameFilesRemoval::Outcome::Removed:
        return QStringLiteral("removed");
    case GameFilesRemoval::Outcome::LinkRemoved:
        return QStringLiteral("link");
    case GameFilesRemoval::Outcome::Stopped:
        return QStringLiteral("stopped");
    case GameFilesRemoval::Outcome::Failed:
    case GameFilesRemoval::Outcome::NotMarked:
        return QStringLiteral("failed");
    case GameFilesRemoval::Outcome::Refused:
        return QStringLiteral("refused");
    }
    return {};
}

void GameUninstallJob::start()
{
    if (!begin())
        return;
    GameFilesRemovalOptions options;
    options.expected = m_options.expected;
    // A pointer into the job, valid throughout because the destructor joins the worker before the
    // members go.
    options.stop = &m_stop;
    options.beforeEach = m_options.beforeEach;
    m_thread = std::thread([this, options] {
        const GameFilesRemoval removal =
            removeGameFiles(m_options.folder, m_options.gameId, options);
        // Delivered only while the job lives; its destructor waits for this
        // thread, so the deletion never outlives it.
        QMetaObject::invokeMethod(
            this, [this, removal] { onDone(removal); }, Qt::QueuedConnection);
    });
}

void GameUninstallJob::cancel()
{
    m_stop = true;
}

void GameUninstallJob::abandon()
{
    m_abandoned = true;
    cancel();
}

void GameUninstallJob::onDone(const GameFilesRemoval &removal)
{
    // The worker has posted its last call by now, so the wait is short; afterwards the destructor
    // finds nothing to join.
    if (m_thread.joinable())
        m_thread.join();
    m_removal = removal;
    // Let go before the job ends, so whoever reacts to the end no longer finds the lock held by
    // this job.
    m_options.lock.reset();
    switch (removal.outcome) {
    case GameFilesRemoval::Outcome::Removed:
        m_message = removalStayedText(removal, m_options.folder);
        succeed();
        return;
    case GameFilesRemoval::Outcome::LinkRemoved:
        m_message = (removal.linkLedToTheGame
                         ? QCoreApplication::translate("GamesService",
                                                       "Only the link %1 was removed. The game's "
                                                       "files in %2, where it led, were not "
                                                       "deleted.")
                         : QCoreApplication::translate("GamesService",
                                                       "Only the link %1 was removed. Nothing in "
                                                       "%2, where it led, was deleted."))
                        .arg(QDir::toNativeSeparators(m_options.folder),
                             QDir::toNativeSeparators(removal.linkTarget));
        succeed();
        return;
    case GameFilesRemoval::Outcome::Stopped:
        markCancelled();
        return;
    case GameFilesRemoval::Outcome::Failed:
    case GameFilesRemoval::Outcome::NotMarked:
    case GameFilesRemoval::Outcome::Refused:
        m_message = removalFailureText(removal, m_options.folder);
        failWith(m_message);
        return;
    }
}

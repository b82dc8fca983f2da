#include "updates/DownloadTransfer.h"

#include "core/SystemErrorText.h"
#include "updates/DownloadDigest.h"
#include "updates/DownloadManager.h"
#include "updates/DownloadThreads.h"
#include "updates/DownloadTransferWorker.h"

#include <QDir>
#include <QFileInfo>

using namespace DownloadTransferParts;

DownloadTransfer::DownloadTransfer(Settings settings, std::unique_ptr<QFile> file, QObject *parent)
    : QObject(parent)
    , m_shared(std::make_shared<Shared>())
{
    m_shared->relay->owner = this;
    m_shared->settings = std::move(settings);
    // The file is used and closed on the writer's thread only.
    file->moveToThread(nullptr);
    m_shared->file = std::move(file);
    const QByteArray origin = originOf(m_shared->settings.url);
    DownloadThreads::Task task = [shared = m_shared] { Worker(shared).run(); };
    DownloadThreads::Stop stop = [shared = m_shared] {
        shared->stop = Discard;
        shared->wake();
    };
    if (const std::shared_ptr<DownloadLane> lane = m_shared->settings.lane)
        lane->run(origin, std::move(task), std::move(stop));
    else
        DownloadThreads::startTransfer(origin, std::move(task), std::move(stop));
}

DownloadTransfer::~DownloadTransfer()
{
    discard();
}

void DownloadTransfer::pause()
{
    if (m_shared->relay->pausing || !m_shared->relay->owner)
        return;
    m_shared->relay->pausing = true;
    int expected = Go;
    m_shared->stop.compare_exchange_strong(expected, Pause);
    m_shared->wake();
}

void DownloadTransfer::discard()
{
    if (!m_shared->relay->owner)
        return;
    m_shared->relay->owner = nullptr;
    m_shared->stop = Discard;
    m_shared->wake();
    // A file being closed as it is dropped has no digest.
    if (m_shared->settings.digest)
        m_shared->settings.digest->cancel();
}

qint64 DownloadTransfer::announcedTotal() const
{
    return m_shared->announcedTotal;
}

QString DownloadTransfer::writeFailureText(const QString &filePath, const FileWriteError &error)
{
    const QFileInfo file(filePath);
    if (error.isDiskFull())
        return DownloadManager::tr(
                   "There is not enough disk space in %1 for %2. Free some space and try again.")
            .arg(QDir::toNativeSeparators(file.absolutePath()), file.fileName());
    // Free space would not help: the limit is the session's own.
    if (error.isSizeLimit())
        return DownloadManager::tr("%1 is larger than this session may write a file (its "
                                   "file-size limit, as \"ulimit -f\" sets it). Start the "
                                   "launcher without that limit and try again.")
            .arg(file.fileName());
    return DownloadManager::tr("Cannot write to file %1: %2")
        .arg(filePath,
             error.isSet() ? systemErrorText(error.code) : DownloadManager::tr("unknown error"));
}

void DownloadTransfer::Worker::closeFile(Shared::Ending ending)
{
    m_shared->ending = ending;
    m_writer->close();
}

void DownloadTransfer::Worker::finishDone()
{
    // The last figures and the answer's end in one message.
    const bool figures = m_reportedReceived != m_received || m_reportedTotal != m_total;
    m_reportedReceived = m_received;
    m_reportedTotal = m_total;
    m_shared->post([figures, received = m_received, total = m_total](DownloadTransfer *owner) {
        const QPointer<DownloadTransfer> alive(owner);
        if (figures)
            Q_EMIT owner->progress(received, total);
        if (alive)
            Q_EMIT owner->answerComplete();
    });
    if (m_answer.alreadyComplete)
        m_received = m_total = m_offset;
    m_shared->endReceived = m_received;
    // Without an announced length the size is known now.
    m_shared->endTotal = m_total > 0 ? m_total : m_received;
    // The connection stays open for the next file, whose request may go out
    // at once (a lane's next transfer) or as soon as the owner hears of this
    // one's end.
    DownloadLane::finishing(originOf(m_settings.url));
    closeFile(Shared::Ending::Done);
}

void DownloadTransfer::Worker::finishFailed()
{
    reportProgress(nowMs(), true);
    // The files after a failed one are not fetched before its owner knows.
    DownloadLane::holdAfterFailure();
    m_shared->postFailure(m_error, m_removeFile);
    DownloadLane::finishing();
    if (m_removeFile) {
        m_writer->discard();
        m_shared->post([](DownloadTransfer *owner) { Q_EMIT owner->released(); }, true);
        return;
    }
    // The partial file stays whole for a resume.
    closeFile(Shared::Ending::Failed);
}

void DownloadTransfer::Worker::finishStopped()
{
    if (m_shared->stop == Discard) {
        m_writer->discard();
        return;
    }
    // What arrived is written; a resume continues where it ends.
    DownloadLane::finishing();
    closeFile(Shared::Ending::Stopped);
}

#include "updates/InstallerDownload.h"

#include "core/Log.h"
#include "platform/FileIdentity.h"
#include "platform/HeldFile.h"
#include "updates/DownloadManager.h"
#include "updates/FileDigest.h"

#include <QFile>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

InstallerDownload::InstallerDownload(const Options &options, QObject *parent)
    : Job(parent)
    , m_options(options)
{
}

InstallerDownload::~InstallerDownload()
{
    // A hash on a worker thread ends before the object goes.
    for (auto *watcher : findChildren<QFutureWatcherBase *>())
        watcher->waitForFinished();
}

InstallerDownload::Verdict InstallerDownload::verify(QFile &file, const QString &expectedHash)
{
    // Only a file whose content matched may be run.
    const FileIdentity before = identityOfPath(file.fileName());
    if (!before.valid || !file.open(QIODevice::ReadOnly | QIODevice::Unbuffered) ||
        !identityOfOpenFile(file).sameFileAs(before))
        return Verdict::Mismatch;
    const QString digest = sha256Hex(file);
    if (digest.isEmpty() || digest.compare(expectedHash, Qt::CaseInsensitive) != 0)
        return Verdict::Mismatch;
    return makeOwnerExecutable(file) ? Verdict::Match : Verdict::Mismatch;
}

void InstallerDownload::start()
{
    if (!begin())
        return;
    ++m_run;
    m_installerPath.clear();
    m_hold.reset();
    auto *download = new DownloadManager(this);
    m_transfer = download;
    download->setIdleTimeout(m_options.idleTimeoutMs);
    download->setMaxFileSize(m_options.maxFileSize);
    download->setFreeSpaceBound(!m_options.sizeNamed || m_options.maxFileSize < 0);
    connect(download, &DownloadManager::progressChanged, this,
            [this](qlonglong received, qlonglong total) { setProgress(received, total); });
    connect(download, &DownloadManager::downloadComplete, this,
            [this, download](const QString &path) {
                m_transfer = nullptr;
                m_hold = download->takeHold();
                download->deleteLater();
                onArrived(path);
            });
    connect(download, &DownloadManager::downloadError, this, [this, download](const QString &text) {
        m_transfer = nullptr;
        download->deleteLater();
        // Neither a partial installer nor an error page stays under the
        // installer's name. The transfer's hold goes first, so that its own
        // file goes; one that another launcher holds (the refusal said so)
        // is that launcher's.
        download->takeHold().reset();
        // Where files cannot be held, nobody holds one.
        if (removeUnlessHeld(download->filePath()) == LeftoverRemoval::Failed)
            QFile::remove(download->filePath());
        failWith(text);
    });
    download->startDownload(m_options.url, m_options.fileName);
}

void InstallerDownload::onArrived(const QString &path)
{
    if (m_options.hash.isEmpty()) {
        logError(QStringLiteral(
            "Update manifest carries no hash - refusing to run the downloaded file"));
        onChecked(path, Verdict::Mismatch);
        return;
    }
    // Hashed on a worker thread; the run goes on meanwhile.
    auto *watcher = new QFutureWatcher<Verdict>(this);
    connect(watcher, &QFutureWatcher<Verdict>::finished, this, [this, watcher, path, run = m_run] {
        watcher->deleteLater();
        if (run == m_run && isRunning())
            onChecked(path, watcher->result());
    });
    watcher->setFuture(QtConcurrent::run([path, hash = m_options.hash] {
        QFile file(path);
        return verify(file, hash);
    }));
}

void InstallerDownload::onChecked(const QString &path, Verdict verdict)
{
    if (verdict == Verdict::Mismatch) {
        logError(QStringLiteral("Launcher update failed integrity check (hash mismatch) "
                                "\u2014 deleting ") +
                 path);
        QFile::remove(path);
        m_hold.reset();
        failWith(tr("Downloaded update failed integrity check (hash mismatch)"));
        return;
    }
    m_installerPath = path;
    succeed();
}

void InstallerDownload::dropTransfer()
{
    if (!m_transfer)
        return;
    m_transfer->disconnect(this);
    m_transfer->cancel();
    m_transfer->deleteLater();
    m_transfer = nullptr;
}

void InstallerDownload::cancel()
{
    if (!isRunning())
        return;
    // A hash under way is dropped when it lands; so is its file.
    ++m_run;
    dropTransfer();
    QFile::remove(DownloadManager::defaultDownloadFolder() + QLatin1Char('/') + m_options.fileName);
    m_hold.reset();
    markCancelled();
}

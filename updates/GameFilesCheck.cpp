#include "updates/GameFilesCheck.h"

#include "services/InstallSafety.h"
#include "updates/FileDigest.h"
#include "updates/GameManifestAnswer.h"

#include <QFile>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>
#include <QThreadPool>

#include <sys/stat.h>

namespace {

struct Compared {
    GameManifestFile file;
    bool intact = false;
    GameFilePlace place;
    bool present = false;
};

// Something stands at the place (that a file put there would replace).
bool isTaken(const GameFilePlace &place)
{
    if (place.kind == GameFilePlace::Kind::Replaceable)
        return true;
    struct stat st {};
    return place.kind == GameFilePlace::Kind::Free &&
           ::lstat(QFile::encodeName(place.path).constData(), &st) == 0;
}

// Whether a file at the place may be read for the check: a regular file,
// also one behind a link on the way that stays inside the folder. A link at
// the file's own place is never followed: it is replaced.
bool isReadable(const GameFilePlace &place)
{
    return place.kind == GameFilePlace::Kind::Free;
}

} // namespace

GameFilesCheck::GameFilesCheck(QThreadPool *pool, QObject *parent)
    : Job(parent)
    , m_pool(pool)
{
}

GameFilesCheck::~GameFilesCheck()
{
    dropWork();
}

bool GameFilesCheck::fileIsIntact(const QString &installDir, const GameManifestFile &file)
{
    // The place is looked up on the disk (links on the way): it belongs on
    // the worker as much as the digest does.
    const GameFilePlace place = resolveGameFilePlace(installDir, file.path);
    return isReadable(place) && fileMatchesSha256(place.path, file.hash);
}

void GameFilesCheck::start(const QString &installDir, const QJsonArray &files, FileCheck check)
{
    cancel();
    begin();
    m_installDir = installDir;
    m_check = std::move(check);
    m_reading = new QFutureWatcher<ListRead>(this);
    QFutureWatcher<ListRead> *watcher = m_reading;
    connect(watcher, &QFutureWatcher<ListRead>::finished, this, [this, watcher] {
        watcher->deleteLater();
        if (watcher != m_reading)
            return;
        m_reading = nullptr;
        if (!watcher->isCanceled())
            compare(watcher->result());
    });
    watcher->setFuture(QtConcurrent::run(m_pool, [files] {
        ListRead read;
        if (!readManifestFiles(files, &read.files, &read.badPath))
            read.outcome = Result::Outcome::BadEntry;
        else if (read.files.isEmpty())
            read.outcome = Result::Outcome::Empty;
        return read;
    }));
}

void GameFilesCheck::compare(const ListRead &list)
{
    if (list.outcome != Result::Outcome::Compared) {
        Result result;
        result.outcome = list.outcome;
        result.badPath = list.badPath;
        finish(result);
        return;
    }
    setProgress(0, list.files.size());
    m_comparing = new QFutureWatcher<Result>(this);
    QFutureWatcher<Result> *watcher = m_comparing;
    connect(watcher, &QFutureWatcher<Result>::finished, this, [this, watcher] {
        watcher->deleteLater();
        if (watcher != m_comparing)
            return;
        m_comparing = nullptr;
        if (!watcher->isCanceled())
            finish(watcher->result());
    });
    connect(watcher, &QFutureWatcherBase::progressValueChanged, this,
            [this, watcher](int compared) {
                if (watcher == m_comparing)
                    setProgress(compared, watcher->progressMaximum());
            });
    const QString installDir = m_installDir;
    const FileCheck check = m_check;
    // The changed entries are collected on the workers as well, in the
    // list's order, so that the result arrives ready to use.
    watcher->setFuture(QtConcurrent::mappedReduced<Result>(
        m_pool, list.files,
        [installDir, check](const GameManifestFile &file) {
            Compared one{file, false, resolveGameFilePlace(installDir, file.path)};
            // The place is looked up once: the default check reads the file
            // found there.
            one.intact =
                isReadable(one.place) &&
                (check ? check(installDir, file) : fileMatchesSha256(one.place.path, file.hash));
            one.present = !one.intact && isTaken(one.place);
            return one;
        },
        [](Result &result, const Compared &one) {
            ++result.listed;
            result.paths.append(one.file.path);
            if (one.intact)
                return;
            result.changed.append(one.file);
            result.changedSize += one.file.size;
            if (one.present)
                result.present.append(one.file.path);
            if (one.place.kind != GameFilePlace::Kind::Invalid && !one.place.isWritable())
                result.blocked.append({one.file, one.place});
        },
        QtConcurrent::OrderedReduce | QtConcurrent::SequentialReduce));
}

void GameFilesCheck::finish(const Result &result)
{
    switch (result.outcome) {
    case Result::Outcome::Compared:
        setProgress(result.listed, result.listed);
        succeed();
        break;
    case Result::Outcome::BadEntry:
        failWith(badFileEntryText(result.badPath));
        break;
    case Result::Outcome::Empty:
        failWith(emptyFileListText());
        break;
    }
    Q_EMIT finished(result);
}

void GameFilesCheck::cancel()
{
    const bool running = isRunning();
    dropWork();
    if (running)
        markCancelled();
}

void GameFilesCheck::dropWork()
{
    // The list is read in one go; only its result is dropped.
    if (m_reading) {
        m_reading->disconnect(this);
        m_reading->deleteLater();
        m_reading = nullptr;
    }
    if (m_comparing) {
        m_comparing->disconnect(this);
        m_comparing->cancel();
        m_comparing->deleteLater();
        m_comparing = nullptr;
    }
}

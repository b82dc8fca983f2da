#pragma once

#include "core/Job.h"
#include "services/InstallSafety.h"
#include "updates/GameManifest.h"

#include <QJsonArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QThreadPool;
template <typename T>
class QFutureWatcher;

// Compares a game's install folder with the file list of its manifest
// ("Verify files", a first installation, an update): reads and refuses the
// list, resolves every path inside the folder and hashes the file found
// there. All of it runs on the pool's threads, so the caller's thread spends
// the same few steps on a list of twenty files or of twenty thousand.
// finished() comes once, on the thread that called start(). cancel() or
// destroying the check drops a result that arrives later and leaves the
// files not yet begun unread.
//
// As a Job a run succeeds when every entry was compared and fails with the
// player's text when the list is refused; progress counts the entries
// compared.
class GameFilesCheck : public Job {
    Q_OBJECT

public:
    // Whether the folder holds the entry intact; runs on a worker thread.
    using FileCheck = std::function<bool(const QString &installDir, const GameManifestFile &)>;

    struct Result {
        enum class Outcome {
            Compared, // every entry was read and compared
            BadEntry, // the list was refused: badPath names the first bad entry
            Empty,    // the list holds no entry
        };
        Outcome outcome = Outcome::Compared;
        QString badPath;
        // The missing or differing entries, in the list's order.
        QList<GameManifestFile> changed;
        qint64 changedSize = 0;
        // Changed entries that cannot be written where they go (a folder at
        // the file's place, a link or a file on its way), in the list's
        // order.
        struct Blocked {
            GameManifestFile file;
            GameFilePlace place;
        };
        QList<Blocked> blocked;
        // Paths of the changed entries where something stands now (a file
        // the download would replace), in the list's order.
        QStringList present;
        qsizetype listed = 0;
        // Every entry's path, in the list's order.
        QStringList paths;
    };

    explicit GameFilesCheck(QThreadPool *pool, QObject *parent = nullptr);
    ~GameFilesCheck() override;

    // The default check: the path resolves inside the folder (no link on
    // the way leads out of it), a regular file stands at its place (a link
    // there is never followed) and its SHA-256 matches the entry's digest.
    static bool fileIsIntact(const QString &installDir, const GameManifestFile &file);

    // check stands in for the default check (tests hold or count the
    // files); it is asked only where a file may be read (see
    // GameFilePlace).
    void start(const QString &installDir, const QJsonArray &files, FileCheck check = {});
    void cancel() override;

Q_SIGNALS:
    void finished(const GameFilesCheck::Result &result);

private:
    struct ListRead {
        Result::Outcome outcome = Result::Outcome::Compared;
        QString badPath;
        QList<GameManifestFile> files;
    };
    void compare(const ListRead &list);
    // Ends the run with the result, then reports it.
    void finish(const Result &result);
    // Drops the work under way and its result.
    void dropWork();

    QThreadPool *m_pool;
    QString m_installDir;
    FileCheck m_check;
    QFutureWatcher<ListRead> *m_reading = nullptr;
    QFutureWatcher<Result> *m_comparing = nullptr;
};

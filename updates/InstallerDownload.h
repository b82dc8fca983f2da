#pragma once

#include "core/Job.h"
#include "updates/DownloadManager.h"

#include <QString>

#include <memory>

class HeldFile;
class QFile;

// One download of a launcher installer: the file is fetched into the user's
// download folder under its name, hashed on a worker thread against the
// manifest's SHA-256 and made runnable for its owner only when it matches.
// The run succeeds with installerPath() set; a failed transfer or a file
// that does not match fails it, and neither leaves a file behind (a file
// that another launcher holds, and so refuses to this one, stays). Starting
// the installer is the updater's step, after one more check.
// The file is held (platform/HeldFile.h) from the start of its transfer until
// it is started (releaseHold) or the run is dropped (a new start, a cancel, a
// failure, the end of this object): the download folder is shared with the
// user's launchers in other login sessions, and the start of one of them
// removes only the installers nobody holds.
class InstallerDownload : public Job {
    Q_OBJECT

public:
    struct Options {
        QString url;
        // The installer's file name in the download folder.
        QString fileName;
        // The manifest's SHA-256; without one the file is never made
        // runnable.
        QString hash;
        int idleTimeoutMs = DownloadManager::kDefaultIdleTimeoutMs;
        // The size the manifest names: the host may send no more. Negative
        // when it names none.
        qint64 maxFileSize = -1;
        // maxFileSize is the installer's own size; else it is only a
        // ceiling, and the file claims its disk as it grows.
        bool sizeNamed = true;
    };

    enum class Verdict { Match, Mismatch };

    explicit InstallerDownload(const Options &options, QObject *parent = nullptr);
    ~InstallerDownload() override;

    // Opens the file without a link in between and checks that it is the
    // very file the path names, hashes it through the open handle and, on a
    // match only, makes it executable for its owner. Runs on any thread.
    static Verdict verify(QFile &file, const QString &expectedHash);

    void start();
    // Drops the transfer or the hashing's result and the file.
    void cancel() override;

    QString installerPath() const { return m_installerPath; }
    // The installer is about to be started: the hold ends (a file open for
    // writing, as the hold has it, cannot be run).
    void releaseHold() { m_hold.reset(); }

private:
    void onArrived(const QString &path);
    void onChecked(const QString &path, Verdict verdict);
    void dropTransfer();

    Options m_options;
    DownloadManager *m_transfer = nullptr;
    // Taken over from the transfer once the file is there.
    std::shared_ptr<HeldFile> m_hold;
    QString m_installerPath;
    // Numbers the runs, so a hash of a cancelled run is dropped when it lands.
    quint64 m_run = 0;
};

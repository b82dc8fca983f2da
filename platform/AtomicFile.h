#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>

// Writes a file whole or not at all. The bytes go to a temporary file beside
// the target, every write's count is checked (a write the kernel cut short by
// a full disk or a file-size limit is a failure, never a smaller file), the
// file is synced and only then renamed over the target, and the folder is
// synced. Until commit() succeeds the old file stays as it was, byte for
// byte; a failed or abandoned write leaves no temporary file behind.
//
// The temporary file's name carries the writer's mark and the writing
// process (see isWriteTemporaryName), so one that a killed process left
// behind can be told from every other file and removed at a later start.
//
// A link in place of the target is followed, as QSaveFile does: the file it
// leads to is replaced; with replaceLink set the link itself is.

// Why a write failed: the system's error number and its text
// ("No space left on device").
struct FileWriteError {
    int code = 0;
    QString reason;

    bool isSet() const { return code != 0; }
    // No room: the disk or the user's quota is full.
    bool isDiskFull() const;
    // The file would grow past the largest file this session may write (its
    // file-size limit, "ulimit -f"): freeing space does not help.
    bool isSizeLimit() const;
};

struct AtomicWriteOptions {
    // Mode 0600 whatever the old file had; otherwise an old file's mode is
    // kept and a new file gets 0666 less the umask.
    bool ownerOnly = false;
    // A link in place of the target is replaced by the new file instead of
    // leading the write to the file it names (files of the launcher's own
    // that another program must not aim elsewhere).
    bool replaceLink = false;
    // Runs once every byte is synced, just before the new file takes the
    // old one's place (crash tests end the process there).
    std::function<void()> beforeReplace;
    // An open folder (kept open by the caller until the write has ended):
    // the path is then a name in it, and the file goes into that folder
    // wherever it was moved meanwhile, never into what took its place. A
    // link in place of the target is replaced, as with replaceLink.
    int folderFd = -1;
};

class AtomicFileWriter {
public:
    explicit AtomicFileWriter(const QString &path, AtomicWriteOptions options = {});
    // Removes the temporary file unless commit() succeeded.
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter &) = delete;
    AtomicFileWriter &operator=(const AtomicFileWriter &) = delete;

    bool open();
    // All of the bytes or a failure; after one failure every later call fails.
    bool write(const char *data, qint64 size);
    bool write(const QByteArray &data) { return write(data.constData(), data.size()); }
    // Syncs, closes and renames over the target.
    bool commit();
    // Drops what was written; the target is untouched.
    void cancel();

    // The file that is replaced (a link in place of the target resolved,
    // unless the link is replaced).
    QString targetPath() const { return m_target; }
    const FileWriteError &error() const { return m_error; }

private:
    bool fail(int code);

    QString m_path;
    QString m_target;
    int m_folderFd;         // AT_FDCWD: the paths are whole
    QByteArray m_temporary; // encoded: a shortened name may not be valid text
    AtomicWriteOptions m_options;
    FileWriteError m_error;
    int m_fd = -1;
    bool m_committed = false;
};

// Writes data as the whole new content of path; false with error set when
// anything went wrong, and then the old file is unchanged.
bool writeFileAtomically(const QString &path, const QByteArray &data,
                         FileWriteError *error = nullptr, AtomicWriteOptions options = {});

// The reason as the log names it: the path and the system's text.
QString describeWriteFailure(const QString &path, const FileWriteError &error);

// Whether the file name is one this writer gives its temporary files; pid
// and startTime (optional) receive the process that wrote it.
bool isWriteTemporaryName(const QString &fileName, qint64 *pid = nullptr,
                          quint64 *startTime = nullptr);

struct TemporarySweep {
    int removed = 0;
    qint64 bytes = 0;
    int failed = 0; // could not be removed
};

// Removes the temporary files that writes of processes that are gone left in
// the folder (and, when recursive, in the folders below it). Only regular
// files with this writer's names go; a temporary file of a process that
// still runs stays, as does everything else. Symbolic links are never
// followed. Setting stop ends the walk early.
TemporarySweep removeAbandonedWriteTemporaries(const QString &folder, bool recursive,
                                               const std::atomic_bool *stop = nullptr);

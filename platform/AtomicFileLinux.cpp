/*
 * Replaces a file by writing a temporary file in the same folder and renaming it over the target.
 * A writer goes through open(), write() as often as needed, then commit(); a failing step ends in
 * fail(), which keeps the first error and lets cancel() close and unlink the temporary file. The
 * process id and start time that temporaryPathFor() puts into the name are read back by
 * isWriteTemporaryName(), and the sweep compares them with the running processes to decide what it
 * may delete. The name's format must therefore change in both places together.
 */
#include "platform/AtomicFile.h"

#include "platform/ProcessWatch.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// The mark of the writer's temporary files: "<name>.quarns-tmp-<pid>-<start
// time>-<six letters or digits>". The process (its id pinned by its start
// time) tells a write still under way from one that a killed process left.
constexpr char kTemporaryMark[] = ".quarns-tmp-";
constexpr int kNameMax = 255; // bytes of one name on Linux file systems

bool isLetterOrDigit(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool allDigits(QStringView text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

// With pid 4242 and start time 98765 the suffix takes 12 + 4 + 1 + 5 + 1 + 6 = 29 bytes, which
// leaves 226 of the 255 for the target's own name. The folder part is kept, because a rename works
// only within one file system.
QByteArray temporaryPathFor(const QString &target)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    const qint64 pid = ::getpid();
    QByteArray suffix = QByteArray(kTemporaryMark) + QByteArray::number(pid) + '-' +
                        QByteArray::number(WatchedProcess::startTimeOf(pid)) + '-';
    for (int i = 0; i < 6; ++i)
        suffix += letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))];

    const QByteArray path = QFile::encodeName(target);
    const qsizetype slash = path.lastIndexOf('/');
    QByteArray name = path.mid(slash + 1);
    // A long name is shortened, at a character's start, so the temporary
    // name fits; the mark alone makes it recognisable.
    const qsizetype room = kNameMax - suffix.size();
    if (name.size() > room) {
        // at(cut) is the first byte dropped; while it is a UTF-8 continuation byte (10xxxxxx) the
        // cut moves back, so no character is split.
        qsizetype cut = room;
        while (cut > 0 && (uchar(name.at(cut)) & 0xC0) == 0x80)
            --cut;
        name.truncate(cut);
    }
    return path.left(slash + 1) + name + suffix;
}

// The writer of a temporary file still runs: this process, or the one with
// that id and start time (without a start time, any process of that id).
bool writerStillRuns(qint64 pid, quint64 startTime)
{
    if (pid == ::getpid())
        return true;
    // Signal 0 delivers nothing and only asks whether the process exists. ESRCH alone means it is
    // gone; a refusal such as EPERM still proves that it is there.
    if (startTime == 0)
        return !(::kill(pid_t(pid), 0) == -1 && errno == ESRCH);
    // An id that the system has since given to a newer process comes with another start time, so
    // the old writer counts as gone.
    return WatchedProcess::startTimeOf(pid) == startTime;
}

// Each level keeps its folder open while those below are walked, so this also bounds the
// descriptors in use: levels 0 to 64, at most 65.
constexpr int kMaxSweepDepth = 64;

// Walks the open folder (the descriptor is taken over) without following a
// link, so a swapped folder never leads the sweep elsewhere.
void sweepFolder(int folderFd, bool recursive, int depth, const std::atomic_bool *stop,
                 TemporarySweep &result)
{
    // On success the stream owns folderFd and closedir() closes it; on failure it must be closed
    // here.
    DIR *dir = ::fdopendir(folderFd);
    if (!dir) {
        ::close(folderFd);
        return;
    }
    std::vector<QByteArray> subfolders;
    while (const dirent *entry = ::readdir(dir)) {
        if (stop && stop->load(std::memory_order_relaxed))
            break;
        const char *name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        unsigned char type = entry->d_type;
        struct stat st {};
        // Some file systems leave the type out of the listing. A link stays DT_UNKNOWN here and is
        // passed over below.
        if (type == DT_UNKNOWN) {
            if (::fstatat(folderFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
        }
        if (type == DT_DIR) {
            if (recursive && depth < kMaxSweepDepth)
                subfolders.emplace_back(name);
            continue;
        }
        if (type != DT_REG || !std::strstr(name, kTemporaryMark))
            continue;
        qint64 pid = 0;
        quint64 startTime = 0;
        if (!isWriteTemporaryName(QFile::decodeName(name), &pid, &startTime) ||
            writerStillRuns(pid, startTime))
            continue;
        if (::fstatat(folderFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        if (::unlinkat(folderFd, name, 0) == 0) {
            ++result.removed;
            result.bytes += st.st_size;
        } else {
            ++result.failed;
        }
    }
    for (const QByteArray &name : subfolders) {
        if (stop && stop->load(std::memory_order_relaxed))
            break;
        const int fd =
            ::openat(folderFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0)
            sweepFolder(fd, recursive, depth + 1, stop, result);
    }
    ::closedir(dir);
}

// A rename is durable only once the folder that holds the name is synced;
// some file systems refuse to sync a folder, which costs nothing but that.
void syncFolderOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray folder = slash > 0 ? path.left(slash) : QByteArray(slash == 0 ? "/" : ".");
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

bool FileWriteError::isDiskFull() const
{
    return code == ENOSPC || code == EDQUOT;
}

bool FileWriteError::isSizeLimit() const
{
    return code == EFBIG;
}

AtomicFileWriter::AtomicFileWriter(const QString &path, AtomicWriteOptions options)
    : m_path(path)
    , m_target(path)
    , m_folderFd(options.folderFd >= 0 ? options.folderFd : AT_FDCWD)
    , m_options(std::move(options))
{
    // QFileInfo would look a relative name up from the working directory, not in the open folder,
    // so no link is resolved in this case.
    if (m_folderFd != AT_FDCWD)
        m_options.replaceLink = true;
    const QFileInfo info(path);
    if (!m_options.replaceLink && info.isSymLink()) {
        const QString linked = info.symLinkTarget();
        if (!linked.isEmpty())
            m_target = linked;
    }
}

AtomicFileWriter::~AtomicFileWriter()
{
    if (!m_committed)
        cancel();
}

// Callers pass errno as the argument, so it is read before cancel() can overwrite it. Code 0
// becomes EIO because isSet() takes 0 for no error.
bool AtomicFileWriter::fail(int code)
{
    if (!m_error.isSet()) {
        m_error.code = code ? code : EIO;
        m_error.reason = qt_error_string(m_error.code);
    }
    cancel();
    return false;
}

bool AtomicFileWriter::open()
{
    if (m_fd >= 0 || m_error.isSet() || m_committed)
        return false;
    if (m_target.isEmpty())
        return fail(ENOENT);
    const QByteArray target = QFile::encodeName(m_target);
    struct stat old {};
    // A link that is replaced lends its file's mode to nothing.
    const int found = ::fstatat(m_folderFd, target.constData(), &old,
                                m_options.replaceLink ? AT_SYMLINK_NOFOLLOW : 0);
    const bool keepMode = !m_options.ownerOnly && found == 0 && S_ISREG(old.st_mode);
    const mode_t mode = m_options.ownerOnly ? 0600 : 0666;
    // O_EXCL refuses a name that already exists, even as a link. Only that case is worth another
    // random name; other errors end the loop at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray name = temporaryPathFor(m_target);
        m_fd = ::openat(m_folderFd, name.constData(),
                        O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (m_fd >= 0) {
            m_temporary = name;
            break;
        }
        if (errno != EEXIST)
            return fail(errno);
    }
    if (m_fd < 0)
        return fail(EEXIST);
    // The umask cuts the mode given to openat() but not this one: without it an old 0640 file
    // would come out as 0600 under umask 077.
    if (keepMode && ::fchmod(m_fd, old.st_mode & 07777) != 0)
        return fail(errno);
    return true;
}

bool AtomicFileWriter::write(const char *data, qint64 size)
{
    if (m_fd < 0)
        return m_error.isSet() ? false : fail(EBADF);
    while (size > 0) {
        // If 8192 bytes are asked for and 4096 are taken, data and size move on by 4096 and the
        // loop asks for the rest. EINTR means nothing was written, so the same call is repeated.
        const ssize_t n = ::write(m_fd, data, size_t(std::min<qint64>(size, SSIZE_MAX)));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(errno);
        }
        // A count cut short is not the end: the next write names why (a full
        // disk, a size limit) or finishes the rest.
        if (n == 0)
            return fail(EIO);
        data += n;
        size -= n;
    }
    return true;
}

bool AtomicFileWriter::commit()
{
    if (m_fd < 0)
        return m_error.isSet() ? false : fail(EBADF);
    // Some file systems find the disk full only when the data is flushed.
    if (::fsync(m_fd) != 0)
        return fail(errno);
    const int fd = m_fd;
    // Cleared before close(): Linux releases the descriptor even when close() reports an error,
    // and cancel() must not close a number that may already belong to another file.
    m_fd = -1;
    if (::close(fd) != 0)
        return fail(errno);
    if (m_options.beforeReplace)
        m_options.beforeReplace();
    const QByteArray target = QFile::encodeName(m_target);
    // The name changes over in one step, so a reader opens either the old file or the new one. The
    // fsync() has to come first, or a crash could leave the name on incomplete content.
    if (::renameat(m_folderFd, m_temporary.constData(), m_folderFd, target.constData()) != 0)
        return fail(errno);
    // The new content is in place from here on, so a failed folder sync is not reported as a
    // failed write.
    m_committed = true;
    m_temporary.clear();
    if (m_folderFd != AT_FDCWD)
        ::fsync(m_folderFd);
    else
        syncFolderOf(target);
    return true;
}

// Descriptor and name are reset, so a repeated call does nothing. No error is recorded: a write()
// or commit() after a plain cancel() fails with EBADF.
void AtomicFileWriter::cancel()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_temporary.isEmpty()) {
        ::unlinkat(m_folderFd, m_temporary.constData(), 0);
        m_temporary.clear();
    }
}

bool writeFileAtomically(const QString &path, const QByteArray &data, FileWriteError *error,
                         AtomicWriteOptions options)
{
    AtomicFileWriter file(path, std::move(options));
    const bool written = file.open() && file.write(data) && file.commit();
    if (!written && error)
        *error = file.error();
    return written;
}

QString describeWriteFailure(const QString &path, const FileWriteError &error)
{
    return path + QStringLiteral(": ") +
           (error.reason.isEmpty() ? QStringLiteral("unknown error") : error.reason);
}

// "settings.json.quarns-tmp-4242-98765-aB3dE9" gives pid 4242 and start time 98765. The last mark
// counts, so a target whose own name contains the mark still parses. The outputs are set only once
// every check has passed.
bool isWriteTemporaryName(const QString &fileName, qint64 *pid, quint64 *startTime)
{
    const qsizetype mark = fileName.lastIndexOf(QLatin1String(kTemporaryMark));
    if (mark <= 0)
        return false;
    const QStringView rest = QStringView(fileName).mid(mark + qsizetype(sizeof kTemporaryMark) - 1);
    const QList<QStringView> parts = rest.split(QLatin1Char('-'));
    if (parts.size() != 3 || !allDigits(parts.at(0)) || !allDigits(parts.at(1)) ||
        parts.at(2).size() != 6)
        return false;
    for (const QChar c : parts.at(2)) {
        // The range is checked before narrowing to char, which would turn U+0141 into 0x41, the
        // letter A.
        if (c.unicode() > 0x7f || !isLetterOrDigit(char(c.unicode())))
            return false;
    }
    bool ok = false;
    const qint64 writer = parts.at(0).toLongLong(&ok);
    if (!ok || writer <= 0)
        return false;
    const quint64 started = parts.at(1).toULongLong(&ok);
    if (!ok)
        return false;
    if (pid)
        *pid = writer;
    if (startTime)
        *startTime = started;
    return true;
}

TemporarySweep removeAbandonedWriteTemporaries(const QString &folder, bool recursive,
                                               const std::atomic_bool *stop)
{
    TemporarySweep result;
    if (folder.isEmpty())
        return result;
    const int fd =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // sweepFolder() closes fd. A folder that cannot be opened gives the same zeros as one with
    // nothing to remove.
    if (fd >= 0)
        sweepFolder(fd, recursive, 0, stop, result);
    return result;
}

#include "platform/AtomicFile.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>

namespace {

QString temporaryNameFor(const QString &target)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString name = target + QLatin1Char('.');
    for (int i = 0; i < 6; ++i)
        name += QLatin1Char(letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))]);
    return name;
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
    return code == ENOSPC || code == EDQUOT || code == EFBIG;
}

AtomicFileWriter::AtomicFileWriter(const QString &path, AtomicWriteOptions options)
    : m_path(path)
    , m_target(path)
    , m_options(std::move(options))
{
    const QFileInfo info(path);
    if (info.isSymLink()) {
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
    const bool keepMode =
        !m_options.ownerOnly && ::stat(target.constData(), &old) == 0 && S_ISREG(old.st_mode);
    const mode_t mode = m_options.ownerOnly ? 0600 : 0666;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = temporaryNameFor(m_target);
        m_fd = ::open(QFile::encodeName(name).constData(),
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
    if (keepMode && ::fchmod(m_fd, old.st_mode & 07777) != 0)
        return fail(errno);
    return true;
}

bool AtomicFileWriter::write(const char *data, qint64 size)
{
    if (m_fd < 0)
        return m_error.isSet() ? false : fail(EBADF);
    while (size > 0) {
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
    m_fd = -1;
    if (::close(fd) != 0)
        return fail(errno);
    if (m_options.beforeReplace)
        m_options.beforeReplace();
    const QByteArray target = QFile::encodeName(m_target);
    if (std::rename(QFile::encodeName(m_temporary).constData(), target.constData()) != 0)
        return fail(errno);
    m_committed = true;
    m_temporary.clear();
    syncFolderOf(target);
    return true;
}

void AtomicFileWriter::cancel()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_temporary.isEmpty()) {
        ::unlink(QFile::encodeName(m_temporary).constData());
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

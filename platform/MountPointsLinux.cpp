#include "platform/MountPoints.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace {

// Blanks, tabs, newlines and backslashes in the table's paths are written
// as octal escapes ("\040").
QByteArray decodeOctal(const QByteArray &field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const char c = field.at(i);
        if (c == '\\' && i + 3 < field.size() && field.at(i + 1) >= '0' && field.at(i + 1) <= '7' &&
            field.at(i + 2) >= '0' && field.at(i + 2) <= '7' && field.at(i + 3) >= '0' &&
            field.at(i + 3) <= '7') {
            out += char((field.at(i + 1) - '0') * 64 + (field.at(i + 2) - '0') * 8 +
                        (field.at(i + 3) - '0'));
            i += 3;
            continue;
        }
        out += c;
    }
    return out;
}

bool mountIdOf(int dirFd, const char *name, int flags, quint64 *id, bool *isRoot)
{
    struct statx sx {};
    if (::statx(dirFd, name, flags | AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_MNT_ID, &sx) !=
            0 ||
        !(sx.stx_mask & STATX_MNT_ID))
        return false;
    *id = sx.stx_mnt_id;
    if (isRoot)
        *isRoot = (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) &&
                  (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT);
    return true;
}

} // namespace

QStringList mountPoints()
{
    QStringList points;
    QFile file(QStringLiteral("/proc/self/mountinfo"));
    if (!file.open(QIODevice::ReadOnly))
        return points;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray &line : lines) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 5)
            continue;
        points.append(QDir::cleanPath(QFile::decodeName(decodeOctal(fields.at(4)))));
    }
    return points;
}

MountCheck::MountCheck(int topFd, bool tableOnly)
{
    struct stat st {};
    if (::fstat(topFd, &st) == 0)
        m_device = st.st_dev;
    if (!tableOnly)
        m_haveMountId = mountIdOf(topFd, "", AT_EMPTY_PATH, &m_mountId, nullptr);
    if (m_haveMountId)
        return;
    // Opened before the table is read: a mount made after the reading is
    // signalled.
    m_tableFd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    readTable();
}

MountCheck::~MountCheck()
{
    if (m_tableFd >= 0)
        ::close(m_tableFd);
}

void MountCheck::readTable()
{
    const QStringList points = mountPoints();
    m_points = QSet<QString>(points.cbegin(), points.cend());
}

bool MountCheck::isMount(int dirFd, const QByteArray &name, const struct stat &st)
{
    if (st.st_dev != m_device)
        return true;
    if (m_haveMountId) {
        quint64 id = 0;
        bool root = false;
        if (mountIdOf(dirFd, name.constData(), 0, &id, &root))
            return id != m_mountId || root;
    }
    return inTable(dirFd, name);
}

bool MountCheck::inTable(int dirFd, const QByteArray &name)
{
    if (m_tableFd >= 0) {
        // The kernel reports each change once: the table is read again
        // after the report, so a mount made meanwhile is reported anew.
        pollfd changed{m_tableFd, POLLPRI, 0};
        if (::poll(&changed, 1, 0) > 0 && (changed.revents & (POLLPRI | POLLERR)))
            readTable();
    }
    if (m_points.isEmpty())
        return false;
    // The table names real paths: the entry's is where its folder's
    // descriptor leads now, wherever the folder was moved.
    char real[PATH_MAX];
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(dirFd);
    const ssize_t size = ::readlink(link.constData(), real, sizeof real);
    if (size <= 0 || size >= qsizetype(sizeof real))
        return false;
    return m_points.contains(
        QDir::cleanPath(QFile::decodeName(QByteArray(real, size) + '/' + name)));
}

#include "updates/DiskClaimFiles.h"

#include "core/Log.h"
#include "platform/FileIdentity.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace {

// "<claims>-<pid>-<random>"; a file being made carries kMaking after it
// until it is held and complete.
constexpr char kPrefix[] = "claims-";
constexpr char kMaking[] = ".making";
// A launcher's claims are on a few disks; more lines than this are not its.
constexpr int kMostLines = 64;
constexpr qint64 kMostBytes = qint64(1) << 62;
// A file being made that nobody holds, older than this, was left by a
// launcher that ended while it made it.
constexpr time_t kLeftMakingSeconds = 60;

bool endsWith(const char *name, const char *suffix)
{
    const size_t n = std::strlen(name);
    const size_t s = std::strlen(suffix);
    return n >= s && std::strcmp(name + n - s, suffix) == 0;
}

// What a claims file says about the disk: the sum of its lines for it.
qint64 bytesOnDisk(const QByteArray &content, quint64 disk)
{
    qint64 sum = 0;
    int lines = 0;
    for (const QByteArray &line : content.split('\n')) {
        if (line.isEmpty() || ++lines > kMostLines)
            continue;
        const QList<QByteArray> fields = line.split(' ');
        bool diskOk = false;
        bool bytesOk = false;
        if (fields.size() != 2 || fields.at(0).toULongLong(&diskOk) != disk)
            continue;
        const qint64 bytes = fields.at(1).toLongLong(&bytesOk);
        if (diskOk && bytesOk && bytes > 0)
            sum = std::min(kMostBytes, sum + std::min(bytes, kMostBytes));
    }
    return sum;
}

} // namespace

DiskClaimFiles::DiskClaimFiles(const QString &folder)
    : m_folder(folder)
    , m_turn(folder + QStringLiteral("/.turn"), FileLock::Unusable::LockFolder)
{
}

DiskClaimFiles::~DiskClaimFiles()
{
    if (m_ownFd < 0)
        return;
    ::unlink(QFile::encodeName(m_ownPath).constData());
    ::close(m_ownFd);
}

QString DiskClaimFiles::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
           QStringLiteral("/disk-claims");
}

bool DiskClaimFiles::makeFolder()
{
    if (m_folderMade)
        return true;
    if (m_unusable || !(m_folderMade = makeOwnerOnlyPath(m_folder))) {
        if (!m_unusable)
            logWarning(QStringLiteral("Disk claims: %1 cannot be made - the launchers of the "
                                      "user in other sessions do not see this one's downloads")
                           .arg(m_folder));
        m_unusable = true;
        return false;
    }
    // Every launcher reads and writes the claims where the link leads.
    const QFileInfo info(m_folder);
    if (info.isSymLink())
        logWarning(QStringLiteral("Disk claims: %1 is a link to %2 - followed")
                       .arg(m_folder, info.symLinkTarget()));
    return true;
}

bool DiskClaimFiles::takeTurn(bool wait, const std::atomic_bool *stop)
{
    if (!makeFolder())
        return false;
    if (wait ? m_turn.wait(stop) : m_turn.tryLock()) {
        static bool said = false;
        if (m_turn.locksFolder() && !said) {
            said = true;
            logWarning(QStringLiteral("Disk claims: the lock file in %1 cannot be used "
                                      "(something else is in its place) - the launchers take "
                                      "the folder's lock instead")
                           .arg(m_folder));
        }
        return true;
    }
    if (!m_turn.isOpen()) {
        m_unusable = true;
        logWarning(QStringLiteral("Disk claims: the lock in %1 cannot be opened - the launchers "
                                  "of the user in other sessions do not see this one's downloads")
                       .arg(m_folder));
    }
    return false;
}

void DiskClaimFiles::endTurn()
{
    // The lock file stays open for the next turn; only the lock goes.
    if (m_turn.isLocked())
        m_turn.unlock();
}

qint64 DiskClaimFiles::othersOn(quint64 disk)
{
    const QByteArray folder = QFile::encodeName(m_folder);
    // Followed where it is a link, as the writers' files are (makeFolder).
    const int folderFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0)
        return 0;
    DIR *dir = ::fdopendir(folderFd);
    if (!dir) {
        ::close(folderFd);
        return 0;
    }
    const QByteArray own = QFile::encodeName(m_ownPath.section(QLatin1Char('/'), -1));
    qint64 sum = 0;
    while (const dirent *entry = ::readdir(dir)) {
        const char *name = entry->d_name;
        if (std::strncmp(name, kPrefix, sizeof kPrefix - 1) != 0 || own == name)
            continue;
        const int fd = ::openat(folderFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat info {};
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
            ::close(fd);
            continue;
        }
        const bool making = endsWith(name, kMaking);
        if (::flock(fd, LOCK_SH | LOCK_NB) == 0) {
            // Nobody holds it: its launcher ended. A file being made is
            // held from its first moment on, but give it time anyway.
            if (!making || info.st_mtime + kLeftMakingSeconds < ::time(nullptr))
                ::unlinkat(folderFd, name, 0);
            ::close(fd);
            continue;
        }
        if (errno != EWOULDBLOCK || making) {
            ::close(fd);
            continue;
        }
        QByteArray content(4096, Qt::Uninitialized);
        ssize_t got;
        while ((got = ::pread(fd, content.data(), size_t(content.size()), 0)) < 0 &&
               errno == EINTR) {
        }
        ::close(fd);
        content.resize(got > 0 ? qsizetype(got) : 0);
        sum = std::min(kMostBytes, sum + bytesOnDisk(content, disk));
    }
    ::closedir(dir);
    return sum;
}

bool DiskClaimFiles::openOwnFile()
{
    if (m_ownFd >= 0)
        return true;
    if (!makeFolder())
        return false;
    const QString name =
        QStringLiteral("%1%2-%3")
            .arg(QLatin1String(kPrefix))
            .arg(::getpid())
            .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
    const QString path = m_folder + QLatin1Char('/') + name;
    const QByteArray making = QFile::encodeName(path + QLatin1String(kMaking));
    // Held before it has its name: a file of that name that nobody holds is
    // always one whose launcher ended.
    const int fd =
        ::open(making.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 ||
        ::rename(making.constData(), QFile::encodeName(path).constData()) != 0) {
        ::unlink(making.constData());
        ::close(fd);
        return false;
    }
    m_ownFd = fd;
    m_ownPath = path;
    return true;
}

bool DiskClaimFiles::tell(const QMap<quint64, qint64> &outstanding)
{
    if (m_ownFd < 0 && outstanding.isEmpty())
        return true;
    if (!openOwnFile()) {
        if (!m_unusable) {
            m_unusable = true;
            logWarning(QStringLiteral("Disk claims: no file of this launcher's can be kept in %1 "
                                      "- the launchers of the user in other sessions do not see "
                                      "its downloads")
                           .arg(m_folder));
        }
        return false;
    }
    QByteArray content;
    for (auto it = outstanding.cbegin(); it != outstanding.cend(); ++it) {
        if (it.value() > 0)
            content += QByteArray::number(it.key()) + ' ' + QByteArray::number(it.value()) + '\n';
    }
    // Read only in turn: a reader never meets the file half-written.
    return ::pwrite(m_ownFd, content.constData(), size_t(content.size()), 0) == content.size() &&
           ::ftruncate(m_ownFd, content.size()) == 0;
}

#include "updates/DiskClaim.h"

#include "core/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <mutex>
#include <vector>

namespace {

// Counted in 64 bits without a wrap, however large a file system says it is.
constexpr qint64 kMostBytes = qint64(1) << 62;

bool lookAtFileSystem(const QString &folder, quint64 *disk, qint64 *free)
{
    const QByteArray name = QFile::encodeName(folder);
    struct stat info {};
    struct statvfs space {};
    if (::stat(name.constData(), &info) != 0 || ::statvfs(name.constData(), &space) != 0)
        return false;
    *disk = quint64(info.st_dev);
    const unsigned __int128 bytes = (unsigned __int128)space.f_bavail * space.f_frsize;
    *free = qint64(std::min<unsigned __int128>(bytes, kMostBytes));
    return true;
}

// The folder itself, or the nearest one above it that exists: a folder
// about to be made lies on the disk of its parent.
QString existingFolder(const QString &path)
{
    QString at = QDir::cleanPath(QDir(path).absolutePath());
    while (!QFileInfo(at).isDir()) {
        const QString up = QFileInfo(at).absolutePath();
        if (up == at)
            break;
        at = up;
    }
    return at;
}

} // namespace

struct DiskClaim::Registry {
    std::mutex mutex;
    std::vector<DiskClaim *> claims;
    FreeSpaceLook look;
    std::atomic<bool> warned{false};

    static Registry &instance()
    {
        static Registry registry;
        return registry;
    }

    // With the lock held: the disk's answer for the folder.
    bool lookAt(const QString &folder, quint64 *disk, qint64 *free)
    {
        const bool known = look ? look(folder, disk, free) : lookAtFileSystem(folder, disk, free);
        if (!known && !warned.exchange(true))
            logWarning(QStringLiteral("The free space of %1 cannot be told: downloads there are "
                                      "bounded by their sizes alone")
                           .arg(folder));
        return known;
    }

    // With the lock held: what the claims on the disk, but one, still have
    // to write.
    qint64 claimedOn(quint64 disk, const DiskClaim *except) const
    {
        qint64 sum = 0;
        for (const DiskClaim *claim : claims) {
            if (claim != except && claim->m_known && claim->m_disk == disk)
                sum = std::min(kMostBytes, sum + claim->outstandingLocked());
        }
        return sum;
    }

    // With the lock held.
    Room roomLocked(const QString &path, quint64 *disk, const DiskClaim *except)
    {
        Room room;
        room.folder = existingFolder(path);
        room.known = lookAt(room.folder, disk, &room.free);
        if (room.known)
            room.claimed = claimedOn(*disk, except);
        return room;
    }
};

qint64 DiskClaim::Room::spare() const
{
    if (!known)
        return std::numeric_limits<qint64>::max();
    return std::max<qint64>(0, free - claimed - kReserve);
}

qint64 DiskClaim::Room::freeForThis() const
{
    return std::max<qint64>(0, free - claimed);
}

void DiskClaim::setFreeSpaceLook(FreeSpaceLook look)
{
    Registry &registry = Registry::instance();
    const std::lock_guard lock(registry.mutex);
    registry.look = std::move(look);
    registry.warned = false;
}

DiskClaim::Room DiskClaim::roomAt(const QString &path)
{
    Registry &registry = Registry::instance();
    const std::lock_guard lock(registry.mutex);
    quint64 disk = 0;
    return registry.roomLocked(path, &disk, nullptr);
}

bool DiskClaim::sameDisk(const QString &a, const QString &b)
{
    Registry &registry = Registry::instance();
    const std::lock_guard lock(registry.mutex);
    quint64 diskA = 0;
    quint64 diskB = 0;
    qint64 free = 0;
    return registry.lookAt(existingFolder(a), &diskA, &free) &&
           registry.lookAt(existingFolder(b), &diskB, &free) && diskA == diskB;
}

std::shared_ptr<DiskClaim> DiskClaim::make(const QString &path, qint64 bytes, Room *room)
{
    Registry &registry = Registry::instance();
    const std::lock_guard lock(registry.mutex);
    quint64 disk = 0;
    const Room found = registry.roomLocked(path, &disk, nullptr);
    if (room)
        *room = found;
    bytes = std::clamp<qint64>(bytes, 0, kMostBytes);
    if (found.known && bytes > found.spare())
        return nullptr;
    std::shared_ptr<DiskClaim> claim(new DiskClaim);
    claim->m_folder = found.folder;
    claim->m_disk = disk;
    claim->m_known = found.known;
    claim->m_granted = bytes;
    registry.claims.push_back(claim.get());
    return claim;
}

DiskClaim::~DiskClaim()
{
    Registry &registry = Registry::instance();
    const std::lock_guard lock(registry.mutex);
    registry.claims.erase(std::remove(registry.claims.begin(), registry.claims.end(), this),
                          registry.claims.end());
}

bool DiskClaim::grow(qint64 bytes, Room *room)
{
    Registry &registry = Registry::instance();
    const std::lock_guard lock(registry.mutex);
    bytes = std::clamp<qint64>(bytes, 0, kMostBytes);
    if (!m_known) {
        m_granted = std::min(kMostBytes, m_granted + bytes);
        return true;
    }
    quint64 disk = 0;
    Room found = registry.roomLocked(m_folder, &disk, this);
    // What this claim still has to write is not on the disk yet either.
    found.claimed = std::min(kMostBytes, found.claimed + outstandingLocked());
    if (room)
        *room = found;
    // A disk that no longer answers keeps what was granted.
    if (found.known && (disk != m_disk || bytes > found.spare()))
        return false;
    m_granted = std::min(kMostBytes, m_granted + bytes);
    return true;
}

void DiskClaim::landed(qint64 bytes)
{
    Registry &registry = Registry::instance();
    const std::lock_guard lock(registry.mutex);
    m_landed = std::min(kMostBytes, m_landed + std::max<qint64>(bytes, 0));
}

void DiskClaim::regained(qint64 bytes)
{
    Registry &registry = Registry::instance();
    const std::lock_guard lock(registry.mutex);
    m_granted = std::min(kMostBytes, m_granted + std::max<qint64>(bytes, 0));
}

qint64 DiskClaim::outstanding() const
{
    Registry &registry = Registry::instance();
    const std::lock_guard lock(registry.mutex);
    return outstandingLocked();
}

qint64 DiskClaim::totalOutstanding()
{
    Registry &registry = Registry::instance();
    const std::lock_guard lock(registry.mutex);
    qint64 sum = 0;
    for (const DiskClaim *claim : registry.claims)
        sum += claim->outstandingLocked();
    return sum;
}

#include "updates/DiskClaim.h"

#include "core/Log.h"
#include "platform/FileLockQueue.h"
#include "updates/DiskClaimFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// Counted in 64 bits without a wrap, however large a file system says it is.
constexpr qint64 kMostBytes = qint64(1) << 62;
// What the claims of a disk still have to write falls with every write; the
// other launchers hear of it in steps of this size (until then they count a
// little more than there is).
constexpr qint64 kTellStep = 1024 * 1024;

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
    // One decision of this launcher at a time, and the other launchers' in
    // turn with it (DiskClaimFiles): taken before mutex, and waited for with
    // mutex free, so what needs no turn (landed, outstanding) never waits
    // for a slow one.
    std::timed_mutex turn;
    // Threads of this launcher that wait for the other launcher's hold of
    // the turn now: a decision waiting behind one of them waits for it too.
    std::atomic<int> waitingElsewhere{0};
    std::mutex mutex;
    std::vector<DiskClaim *> claims;
    FreeSpaceLook look;
    std::atomic<bool> warned{false};
    // The claims of the user's other launchers, and this one's told to them;
    // made at the first claim.
    std::unique_ptr<DiskClaimFiles> files;
    // What the other launchers were told this one's claims still have to
    // write, by disk.
    QMap<quint64, qint64> told;
    // Tells what could not be told at once, in turn, off the thread that
    // asked.
    FileLockQueue teller{QString()};

    static Registry &instance()
    {
        // Never destroyed: a download thread may still let go of its claim
        // while exit() runs the destructors of statics. What it holds open
        // goes with the process, and the others drop a claims file nobody
        // holds.
        static Registry *registry = new Registry;
        return *registry;
    }

    // In turn: the other launchers' claims.
    DiskClaimFiles *shared()
    {
        if (!files)
            files = std::make_unique<DiskClaimFiles>(DiskClaimFiles::defaultFolder());
        return files.get();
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
    // to write; those of the user's other launchers too (in their turn).
    qint64 claimedOn(quint64 disk, const DiskClaim *except)
    {
        qint64 sum = 0;
        for (const DiskClaim *claim : claims) {
            if (claim != except && claim->m_known && claim->m_disk == disk)
                sum = std::min(kMostBytes, sum + claim->outstandingLocked());
        }
        return std::min(kMostBytes, sum + shared()->othersOn(disk));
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

    // With the lock held: what this launcher's claims on the disk still
    // have to write, when the other launchers are to hear of it (it grew,
    // or fell by a step, or to nothing); -1 when not.
    qint64 newsFor(quint64 disk) const
    {
        qint64 total = 0;
        for (const DiskClaim *claim : claims) {
            if (claim->m_known && claim->m_disk == disk)
                total = std::min(kMostBytes, total + claim->outstandingLocked());
        }
        const qint64 before = told.value(disk);
        if (total == before || (total < before && total > 0 && before - total < kTellStep))
            return -1;
        return total;
    }

    // With the lock held, in turn: tells the other launchers what this
    // one's claims on the disk still have to write, where there is news.
    void tellLocked(quint64 disk)
    {
        const qint64 total = newsFor(disk);
        if (total < 0)
            return;
        QMap<quint64, qint64> now = told;
        if (total > 0)
            now.insert(disk, total);
        else
            now.remove(disk);
        // Where nobody can hear of it, nothing is asked again.
        if (shared()->tell(now) || !shared()->isUsable())
            told = now;
    }

    // With the lock held, in turn: every disk with news.
    void tellAllLocked()
    {
        QList<quint64> disks = told.keys();
        for (const DiskClaim *claim : claims) {
            if (claim->m_known && !disks.contains(claim->m_disk))
                disks.append(claim->m_disk);
        }
        for (quint64 disk : std::as_const(disks))
            tellLocked(disk);
    }

    // Without the lock: tells the news now when the turn is free, else as
    // soon as it is, on the teller's thread. Less to write told late only
    // makes the others count more for a while, never less.
    void tellSoon();
};

namespace {

// The turns this thread holds (one, and the ones nested in it).
thread_local int t_turnsHeld = 0;
// A wait that may be stopped looks at its stop this often while this
// launcher's own decision runs on another thread.
constexpr auto kStopLook = std::chrono::milliseconds(20);

} // namespace

// Taken around what a decision reads and tells of the other launchers'
// claims, before the registry's lock: one launcher's decision at a time.
// A turn another launcher holds is waited for, never skipped: a decision
// made alone could grant the bytes the other grants meanwhile.
DiskClaim::Turn::Turn(const std::atomic_bool *stop, const std::function<void()> &waitingElsewhere)
{
    if (t_turnsHeld > 0) {
        m_nested = m_held = true;
        return;
    }
    Registry &registry = Registry::instance();
    bool told = false;
    const auto tell = [&] {
        if (waitingElsewhere && !told) {
            told = true;
            waitingElsewhere();
        }
    };
    m_lock = std::unique_lock(registry.turn, std::defer_lock);
    if (!stop) {
        m_lock.lock();
    } else {
        while (!m_lock.try_lock_for(kStopLook)) {
            if (stop->load())
                return;
            if (registry.waitingElsewhere.load() > 0)
                tell();
        }
    }
    take(false, nullptr);
    if (m_held)
        return;
    if (m_files->isUsable())
        tell();
    take(true, stop);
}

DiskClaim::Turn::Turn(std::try_to_lock_t)
{
    if (t_turnsHeld > 0) {
        m_nested = m_held = true;
        return;
    }
    m_lock = std::unique_lock(Registry::instance().turn, std::try_to_lock);
    if (m_lock.owns_lock())
        take(false, nullptr);
}

DiskClaim::Turn::~Turn()
{
    if (m_nested)
        return;
    if (m_held)
        --t_turnsHeld;
    if (m_files)
        m_files->endTurn();
}

void DiskClaim::Turn::take(bool wait, const std::atomic_bool *stop)
{
    Registry &registry = Registry::instance();
    m_files = registry.shared();
    // A folder that cannot be used keeps this launcher's claims its own:
    // there is nobody to take turns with.
    bool had = !m_files->isUsable() || m_files->takeTurn(false);
    if (!had && wait && m_files->isUsable()) {
        ++registry.waitingElsewhere;
        had = m_files->takeTurn(true, stop);
        --registry.waitingElsewhere;
    }
    m_held = had || !m_files->isUsable();
    if (m_held)
        ++t_turnsHeld;
}

void DiskClaim::Registry::tellSoon()
{
    {
        const Turn now(std::try_to_lock);
        if (now.held()) {
            const std::lock_guard lock(mutex);
            tellAllLocked();
            return;
        }
    }
    teller.post([this](FileLock &) {
        const Turn turn;
        const std::lock_guard lock(mutex);
        tellAllLocked();
    });
}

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
    const Turn turn;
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

qint64 DiskClaim::growthAtPeak(const QList<Replacement> &files, int atOnce)
{
    qint64 growth = 0;
    std::vector<qint64> shared;
    shared.reserve(size_t(files.size()));
    for (const Replacement &file : files) {
        const qint64 size = std::clamp<qint64>(file.size, 0, kMostBytes);
        const qint64 replaced = std::clamp<qint64>(file.replaced, 0, kMostBytes);
        growth = std::min(kMostBytes, growth + std::max<qint64>(0, size - replaced));
        shared.push_back(std::min(size, replaced));
    }
    const size_t inFlight = std::min(shared.size(), size_t(std::max(atOnce, 1)));
    std::partial_sort(shared.begin(), shared.begin() + std::ptrdiff_t(inFlight), shared.end(),
                      std::greater<qint64>());
    for (size_t i = 0; i < inFlight; ++i)
        growth = std::min(kMostBytes, growth + shared[i]);
    return growth;
}

std::shared_ptr<DiskClaim> DiskClaim::make(const QString &path, qint64 bytes, Room *room)
{
    Registry &registry = Registry::instance();
    const Turn turn;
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
    if (found.known)
        registry.tellLocked(disk);
    return claim;
}

DiskClaim::~DiskClaim()
{
    Registry &registry = Registry::instance();
    bool news = false;
    {
        const std::lock_guard lock(registry.mutex);
        registry.claims.erase(std::remove(registry.claims.begin(), registry.claims.end(), this),
                              registry.claims.end());
        news = m_known && registry.newsFor(m_disk) >= 0;
    }
    // Whoever lets go of a claim (the GUI thread too) never waits for the
    // turn.
    if (news)
        registry.tellSoon();
}

bool DiskClaim::grow(qint64 bytes, Room *room)
{
    Registry &registry = Registry::instance();
    bytes = std::clamp<qint64>(bytes, 0, kMostBytes);
    if (!m_known) {
        const std::lock_guard lock(registry.mutex);
        m_granted = std::min(kMostBytes, m_granted + bytes);
        return true;
    }
    const Turn turn;
    const std::lock_guard lock(registry.mutex);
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
    registry.tellLocked(m_disk);
    return true;
}

void DiskClaim::landed(qint64 bytes)
{
    Registry &registry = Registry::instance();
    {
        const std::lock_guard lock(registry.mutex);
        m_landed = std::min(kMostBytes, m_landed + std::max<qint64>(bytes, 0));
        if (!m_known || registry.newsFor(m_disk) < 0)
            return;
    }
    // Less to write is told in turn: until then the other launchers count a
    // little more, never less. A writer never waits.
    registry.tellSoon();
}

void DiskClaim::regained(qint64 bytes)
{
    if (bytes <= 0)
        return;
    Registry &registry = Registry::instance();
    {
        const std::lock_guard lock(registry.mutex);
        m_granted = std::min(kMostBytes, m_granted + std::min(bytes, kMostBytes));
        if (!m_known)
            return;
    }
    // The room came back to the disk already (the file was emptied or
    // replaced): told as soon as the turn allows, from the GUI thread too.
    registry.tellSoon();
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

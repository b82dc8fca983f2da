#pragma once

#include "platform/AtomicFile.h"

#include <QtGlobal>

#include <functional>
#include <memory>

// Brings what the writers of many downloads wrote to the disk behind them,
// on a thread of its own. Each writer hands over a duplicate of its file's
// descriptor with the part it wrote (as a stretch of a large file is done,
// and at the file's close); this thread starts that part's write-back and,
// each time syncStretch more bytes came, syncs the data of the file it holds
// then, which commits the file system's journal and has the disk bring
// everything it took so far to its medium.
//
// Both wait while the disk is busy with such a sync (a virtual disk's host
// writes its cache out only then: tens of milliseconds per hundred
// megabytes); a writer that started the write-back itself waited as long
// and held up its file's end, and with it the next requests. Only a head
// start: whether the bytes reached the disk is told by the sync that makes
// an installation whole.
class DiskWriteBack {
public:
    // Runs the data sync on this object's thread (fdatasync by default;
    // tests look at what is synced).
    using DataSync = std::function<bool(int fd, FileWriteError *error)>;

    explicit DiskWriteBack(qint64 syncStretch, DataSync sync = {});
    // What was handed over is still written back; the thread then ends.
    ~DiskWriteBack();
    DiskWriteBack(const DiskWriteBack &) = delete;
    DiskWriteBack &operator=(const DiskWriteBack &) = delete;

    // Descriptors waiting at most, of all installations together; beyond
    // them a part is left to the system's own write-back (a sync that takes
    // long must not gather one open file per arrived file without end, and
    // the launcher's other files need descriptors too).
    static constexpr int kMaxWaiting = 128;

    // Takes over fd (a duplicate, closed here) and starts the write-back of
    // its bytes from `from` on. Any thread; never waits for the disk.
    void take(int fd, qint64 from, qint64 bytes);

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};

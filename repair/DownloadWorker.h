#pragma once

// The network half of a repair. One Run is one manifest request: ask the
// web API which installer belongs to it, check the answer, download the
// installer into a partial file while hashing it, check length and digest,
// give it its final name. The worker runs on a thread of its own while the
// progress dialog polls the Run; every outcome is a final state, every
// failure also a text for the user.

#include "repair/HttpGet.h"
#include "repair/RepairTexts.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace repair {

enum RunState : std::int32_t {
    Asking = 0,
    Downloading = 1,
    Verifying = 2,
    Ready = 3,
    NotFound = 4,
    Failed = 5,
    Cancelled = 6,
};

inline bool isFinal(std::int32_t state)
{
    return state >= Ready && state <= Cancelled;
}

// Shared by the flow, the progress dialog and the worker. Made by newRun()
// once per request and never freed while the process runs: a cancelled
// worker may outlive the wait for it.
struct Run {
    // Set before the worker starts, read only by it.
    std::string url;
    std::string installedVersion; // empty: no downgrade refusal
    std::string downloadDir;      // empty: the Downloads folder is unknown
    HttpOptions http;
    Language language = Language::English;
    // Without an announced size the download stops past this many bytes.
    std::int64_t sizeCap = std::int64_t(2) << 30;
    // The bytes free for this user on the disk of the open file; -1 when it
    // cannot tell. Empty: the file system's answer (tests stand in a disk).
    std::function<std::int64_t(int fd)> freeSpaceOf;

    std::atomic<std::int32_t> state{Asking};
    std::atomic<std::int64_t> downloaded{0};
    std::atomic<std::int64_t> total{-1}; // below 1: no size announced
    std::atomic<bool> cancel{false};
    std::atomic<bool> done{false};

    std::mutex mutex; // guards the four texts below
    std::string error;
    std::string version;
    std::string expectedHash; // lower case
    std::string installerPath;
};

// Kept free on the download folder's disk for the rest of the system, as
// the launcher keeps it: a named size that does not fit beside it is
// refused before it is asked for, a download without one stops there.
inline constexpr std::int64_t kDiskReserve = std::int64_t(64) << 20;

// Runs the request to a final state; never throws.
// A fresh run that lives as long as the process, held where leak checkers
// see it.
Run &newRun();

void work(Run &run);

// Stores the text, then Cancelled when cancel is set, else Failed.
void fail(Run &run, const std::string &text);

// The manifest's "file_size": digits (also inside quotes) up to the first
// non-digit; -1 when there are none; -2 when they do not fit 63 bits.
std::int64_t manifestSize(const std::string &body);

} // namespace repair

#pragma once

// A file-size limit of the session (ulimit -f), as the launcher meets it:
// files may not grow past a size, so a write is cut short and then refused
// (EFBIG), as a full disk refuses one, and the launcher says it as that
// limit. SIGXFSZ is ignored meanwhile, so the refused write fails instead of
// ending the process.

#include "ForkedJob.h"

#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>

// For the lifetime of the object, in this process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(long long bytes)
    {
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limit = m_old;
        limit.rlim_cur = rlim_t(bytes);
        m_active = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() { lift(); }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    bool isActive() const { return m_active; }
    // There is room again.
    void lift()
    {
        if (!m_active)
            return;
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_handler);
        m_active = false;
    }

private:
    rlimit m_old{};
    void (*m_handler)(int) = nullptr;
    bool m_active = false;
};

// Runs job in a child process under the limit and returns the exit code the
// job chose, or -1 when the child did not exit by itself (or 125 when the
// limit could not be set).
inline int runUnderFileSizeLimit(long long bytes, const std::function<int()> &job)
{
    return exitCodeOfForkedJob([&] {
        FileSizeLimit limit(bytes);
        return limit.isActive() ? job() : 125;
    });
}

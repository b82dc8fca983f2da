/*
 * Keeps one hook for the whole process in an atomic pointer; while it is null, reach does nothing.
 */
#include "messenger/CommitHook.h"

#include <atomic>

namespace {
std::atomic<CommitHook::Hook> g_hook{nullptr};
} // namespace

void CommitHook::set(Hook hook)
{
    g_hook.store(hook);
}

void CommitHook::reach(const QString &path, bool committed)
{
    if (const Hook hook = g_hook.load())
        hook(path, committed);
}

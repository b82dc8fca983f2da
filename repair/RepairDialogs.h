#pragma once

// The tool's three dialogs as the flow uses them: a confirmation, an error
// message and the progress of one request, all with the same window title.
// The request runs on a worker thread of its own while the progress dialog
// polls its Run every tick.

#include "repair/DownloadWorker.h"
#include "repair/platform/Dialogs.h"

#include <cstdint>
#include <functional>
#include <string>

namespace repair {

// Starts a detached thread running the job; may throw std::system_error.
using ThreadStart = std::function<void(std::function<void()>)>;
void startDetachedThread(std::function<void()> job);

std::string windowTitle(Language language);

// Megabytes with one decimal ("12.5"; German "12,5"), without a unit.
std::string formatMegabytes(std::int64_t bytes, Language language);

// The progress dialog's text for a state that is not final.
std::string progressText(std::int32_t state, const std::string &version, std::int64_t downloaded,
                         std::int64_t total, Language language);

class RepairDialogs {
public:
    RepairDialogs(Dialogs &backend, Language language,
                  ThreadStart threadStart = startDetachedThread)
        : m_backend(backend)
        , m_language(language)
        , m_threadStart(std::move(threadStart))
    {
    }

    bool askConfirmation(const std::string &instruction, const std::string &content,
                         const std::string &button);
    void showMessage(const std::string &instruction, const std::string &content);

    // The request's final state; returns once the worker has finished, or at
    // the latest 3 seconds after the dialog closed (then Cancelled).
    std::int32_t runWithProgress(Run &run);

private:
    Dialogs &m_backend;
    Language m_language;
    ThreadStart m_threadStart;
};

} // namespace repair

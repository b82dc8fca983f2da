/*
 * Shows the repair's dialogs through the Dialogs backend and ties a running request to its
 * progress view. runWithProgress starts the work on a second thread and, on each tick of the view,
 * turns the state, version and byte counts of the shared Run into text and bar position. The Run
 * is the link between the two sides: the worker reports through it and sets done last, while the
 * dialog side requests a stop through cancel.
 */
#include "repair/RepairDialogs.h"

#include <chrono>
#include <cstdio>
#include <system_error>
#include <thread>

namespace repair {

void startDetachedThread(std::function<void()> job)
{
    // Creating the thread can throw, which runWithProgress catches. Once detached, nothing joins
    // it, so whatever the job refers to must outlive it.
    std::thread(std::move(job)).detach();
}

std::string windowTitle(Language language)
{
    return language == Language::German ? std::string(kLauncherName) + " reparieren"
                                        : std::string("Repair ") + kLauncherName;
}

std::string formatMegabytes(std::int64_t bytes, Language language)
{
    char buffer[32];
    // 1 << 20 is 1048576, so 13107200 bytes give "12.5".
    std::snprintf(buffer, sizeof buffer, "%.1f", double(bytes) / double(1 << 20));
    std::string text = buffer;
    if (language == Language::German) {
        for (char &c : text) {
            if (c == '.')
                c = ',';
        }
    }
    return text;
}

std::string progressText(std::int32_t state, const std::string &version, std::int64_t downloaded,
                         std::int64_t total, Language language)
{
    switch (state) {
    case Downloading: {
        std::string text = pick(language, "Downloading version ", "Lade Version ") + version +
                           " \u2026 " + formatMegabytes(downloaded, language);
        // A total of zero or less counts as unknown, and only the downloaded amount is shown.
        if (total > 0)
            text += pick(language, " of ", " von ") + formatMegabytes(total, language);
        return text + " MB";
    }
    case Verifying:
        return pick(language, "Checking the file \u2026", "Prüfe die Datei \u2026");
    default:
        return pick(language, "Asking the server for the version \u2026",
                    "Frage den Server nach der Version \u2026");
    }
}

bool RepairDialogs::askConfirmation(const std::string &instruction, const std::string &content,
                                    const std::string &button)
{
    return m_backend.askConfirmation(windowTitle(m_language), instruction, content, button,
                                     pick(m_language, "Cancel", "Abbrechen"));
}

void RepairDialogs::showMessage(const std::string &instruction, const std::string &content)
{
    m_backend.showMessage(windowTitle(m_language), instruction, content);
}

std::int32_t RepairDialogs::runWithProgress(Run &run)
{
    const std::string instruction =
        pick(m_language, "Repairing the launcher", "Launcher wird repariert");
    std::string shown = progressText(Asking, {}, 0, -1, m_language);
    std::unique_ptr<ProgressView> view =
        m_backend.openProgress(windowTitle(m_language), instruction, shown);
    if (!view) {
        // Without a progress dialog the request runs here, and nothing can
        // cancel it.
        work(run);
        run.done = true;
        return run.state;
    }

    try {
        // The job holds a reference to run and may still be working after this method has
        // returned, so the caller must not destroy the Run then.
        m_threadStart([&run] {
            work(run);
            run.done = true;
        });
    } catch (const std::exception &) {
        view->close();
        // No worker exists on this path, so this thread records the failure and sets done itself.
        fail(run, pick(m_language, "The download could not be started.",
                       "Der Download ließ sich nicht starten."));
        run.done = true;
        return run.state;
    }

    while (view->tick()) {
        const std::int32_t state = run.state;
        if (isFinal(state))
            break;
        std::string version;
        {
            // The version is a string the worker may be writing, so it is copied under the mutex
            // and the lock is released before the view is updated.
            std::lock_guard lock(run.mutex);
            version = run.version;
        }
        const std::int64_t total = run.total;
        const std::int64_t downloaded = run.downloaded;
        const std::string text = progressText(state, version, downloaded, total, m_language);
        // 3 MB of 12 MB gives 250. The cap keeps the bar at 1000 if more bytes arrive than
        // announced, and the test on total avoids a division by zero.
        if (state == Downloading && total > 0) {
            view->setPermille(int(std::min<std::int64_t>(1000, downloaded * 1000 / total)));
        }
        if (text != shown) {
            shown = text;
            view->setText(text);
        }
    }
    view->close();

    // The state is read again after the loop, so a request that finished just as the dialog closed
    // keeps its result.
    if (!isFinal(run.state))
        run.cancel = true;
    for (int i = 0; i < 30 && !run.done; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Once cancel is set the answer is Cancelled, even if the worker reached another final state
    // during the wait.
    return run.cancel ? std::int32_t(Cancelled) : run.state.load();
}

} // namespace repair

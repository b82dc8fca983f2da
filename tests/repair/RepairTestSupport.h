#pragma once

// Shared pieces of the repair tool's tests: an environment from a map, the
// scripted dialogs that answer in place of a user, and a way to run the
// tool's blocking code on a thread of its own while the in-process devserver
// answers on the test's event loop.

#include "repair/platform/Dialogs.h"
#include "repair/RepairTexts.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using EnvMap = std::map<std::string, std::string>;

inline repair::EnvLookup envFrom(const EnvMap &map)
{
    return [map](const char *name) -> std::optional<std::string> {
        const auto it = map.find(name);
        if (it == map.end())
            return std::nullopt;
        return it->second;
    };
}

// Runs the job on a thread while the event loop of the test keeps turning;
// false when it did not end in time.
inline bool runOffThread(const std::function<void()> &job, int timeoutMs = 20000)
{
    auto finished = std::make_shared<std::atomic<bool>>(false);
    std::thread worker([job, finished] {
        job();
        *finished = true;
    });
    QElapsedTimer timer;
    timer.start();
    while (!*finished && timer.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    if (!*finished) {
        worker.detach();
        return false;
    }
    worker.join();
    return true;
}

// Answers the dialogs from a script and records what they showed. The
// progress dialog ticks every few milliseconds and presses Cancel at a
// chosen tick or when a chosen text shows.
class ScriptedDialogs : public repair::Dialogs {
public:
    struct Shown {
        std::string kind; // "confirm", "message", "progress"
        std::string title, instruction, content, button;
    };

    std::vector<bool> confirmAnswers; // in order; missing answers decline
    int cancelAtTick = -1;
    std::string cancelWhenTextStartsWith;
    bool noProgress = false;
    std::function<void()> onProgressClosed;

    std::vector<Shown> shown;
    std::vector<std::string> progressTexts;
    std::vector<int> permilles;

    std::vector<Shown> ofKind(const std::string &kind) const
    {
        std::vector<Shown> out;
        for (const Shown &s : shown) {
            if (s.kind == kind)
                out.push_back(s);
        }
        return out;
    }

    bool askConfirmation(const std::string &title, const std::string &instruction,
                         const std::string &content, const std::string &button,
                         const std::string &) override
    {
        const std::size_t index = ofKind("confirm").size();
        shown.push_back({"confirm", title, instruction, content, button});
        return index < confirmAnswers.size() && confirmAnswers[index];
    }
    void showMessage(const std::string &title, const std::string &instruction,
                     const std::string &content) override
    {
        shown.push_back({"message", title, instruction, content, {}});
    }
    std::unique_ptr<repair::ProgressView> openProgress(const std::string &title,
                                                       const std::string &instruction,
                                                       const std::string &text) override
    {
        if (noProgress)
            return nullptr;
        shown.push_back({"progress", title, instruction, text, {}});
        progressTexts.push_back(text);
        return std::make_unique<View>(*this);
    }

private:
    class View : public repair::ProgressView {
    public:
        explicit View(ScriptedDialogs &owner)
            : m_owner(owner)
        {
        }
        void setText(const std::string &text) override { m_owner.progressTexts.push_back(text); }
        void setPermille(int permille) override { m_owner.permilles.push_back(permille); }
        bool tick() override
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ++m_ticks;
            if (m_owner.cancelAtTick >= 0 && m_ticks >= m_owner.cancelAtTick)
                return false;
            const std::string &prefix = m_owner.cancelWhenTextStartsWith;
            if (!prefix.empty() && m_owner.progressTexts.back().rfind(prefix, 0) == 0)
                return false;
            return true;
        }
        void close() override
        {
            if (m_owner.onProgressClosed)
                m_owner.onProgressClosed();
        }

    private:
        ScriptedDialogs &m_owner;
        int m_ticks = 0;
    };
};

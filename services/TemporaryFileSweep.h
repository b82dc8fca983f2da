#pragma once

#include "core/Job.h"

#include <QList>
#include <QString>

#include <atomic>
#include <thread>

// Clears away what writes of earlier runs left when the launcher was killed
// in the middle of them: the checked writer's temporary files (recognised by
// their names, platform/AtomicFile.h) of processes that are gone, in every
// folder the launcher writes files into. Game folders can hold many
// thousands of files, so the walk runs on a thread of its own; cancel()
// (and the destructor) stop it within one folder entry.
class TemporaryFileSweep : public Job {
    Q_OBJECT

public:
    struct Folder {
        QString path;
        bool recursive = false;
    };
    // Where to look. The games root itself is not swept, only the game
    // folders ("game_<id>") in it that are real folders, not links.
    struct Plan {
        QList<Folder> folders;
        QString gamesRoot;
    };

    // The launcher's folders as the settings name them now: the
    // configuration folder with everything below it (the messenger's files),
    // the folder of a configuration file kept elsewhere, the autostart
    // folder, and each game folder chosen for a game (unless it is a folder
    // never to be touched as a whole, such as the home folder). GUI thread.
    static Plan launcherPlan();

    // The walk itself, on the calling thread; stop (optional) ends it early.
    struct Result {
        int removed = 0;
        qint64 bytes = 0;
        int failed = 0;
    };
    static Result sweep(const Plan &plan, const std::atomic_bool *stop = nullptr);

    explicit TemporaryFileSweep(QObject *parent = nullptr);
    // Stops the walk and waits for its thread.
    ~TemporaryFileSweep() override;

    // Starts one walk; false while one runs.
    bool start(const Plan &plan);
    Result result() const { return m_result; }

    void cancel() override;

private:
    void join();

    std::thread m_thread;
    std::atomic_bool m_stop{false};
    Result m_result;
};

#pragma once

#include "core/Job.h"
#include "services/GameFilesRemoval.h"
#include "services/GameFolder.h"

#include <QString>

#include <atomic>
#include <functional>
#include <optional>
#include <thread>

// One uninstall of one game's folder (removeGameFiles), on a thread of its
// own: a game of many thousand files takes seconds to delete, and the
// window stays live meanwhile. The job ends succeeded when the folder (or,
// for a folder that is a link, the link) is gone, failed when some of it
// stayed or the folder was refused when it was opened (message() says why,
// in the player's words), and cancelled when it was stopped. Failed or stopped, the folder keeps
// its uninstall mark, so it reads as an uninstall to finish, now and after a restart.
class GameUninstallJob : public Job {
    Q_OBJECT
    Q_PROPERTY(int gameId READ gameId CONSTANT)
    Q_PROPERTY(QString folder READ folder CONSTANT)
    // Once ended: "removed", "link" (only the link went), "stopped",
    // "failed" or "refused" (not the game's folder, or not the one judged,
    // when opened: nothing went); empty before.
    Q_PROPERTY(QString outcome READ outcomeName NOTIFY statusChanged)
    // What the player is told of the end: the failure, or that only a link
    // went and where its files are; empty otherwise.
    Q_PROPERTY(QString message READ message NOTIFY statusChanged)

public:
    struct Options {
        int gameId = 0;
        QString folder;
        // The removal judged (what the player was asked about); a folder
        // that reads otherwise when the job opens it is refused.
        std::optional<GameFolder::Removal> expected;
        // Runs on the job's thread before each entry goes (tests hold it).
        std::function<void(const QString &path)> beforeEach;
        // The game's lock, let go once the job has ended.
        std::shared_ptr<GameFolder::Lock> lock;
    };

    GameUninstallJob(const Options &options, QObject *parent = nullptr);
    // Stops the deletion between two entries and waits for its thread.
    ~GameUninstallJob() override;

    int gameId() const { return m_options.gameId; }
    QString folder() const { return m_options.folder; }
    // Once ended: the folder held an installation the server was told of
    // (not only what a first installation left).
    bool wasInstalled() const { return m_removal.wasInstalled; }
    QString outcomeName() const;
    QString message() const { return m_message; }
    const GameFilesRemoval &removal() const { return m_removal; }

    void start();
    // Stops before the next entry; what went is gone, the rest and the mark
    // stay.
    void cancel() override;
    // The account signed out: stops as cancel() does, and an end that comes
    // all the same is not the account's to report.
    void abandon();
    bool isAbandoned() const { return m_abandoned; }

private:
    void onDone(const GameFilesRemoval &removal);

    Options m_options;
    std::thread m_thread;
    std::atomic_bool m_stop{false};
    GameFilesRemoval m_removal;
    QString m_message;
    bool m_abandoned = false;
};

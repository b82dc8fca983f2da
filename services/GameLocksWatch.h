#pragma once

#include "services/GameFolder.h"

#include <QFileSystemWatcher>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

// Which games the user's launchers in other login sessions work on now, as
// the games' lock files say (GameFolder::holder), followed as they change:
// the lock folder and its files are watched, so nothing is read while
// nothing changes, and a change is known within a moment. A holder that is
// killed lets go of its lock without a write; while a game is held
// elsewhere, its note is read again every few seconds to notice that.
// Nothing is made on the disk: while the lock folder does not exist, the
// nearest folder above it is watched for it. GUI thread.
class GameLocksWatch : public QObject {
    Q_OBJECT

public:
    // How often a game held elsewhere is asked again (a killed holder).
    static constexpr int kRecheckMs = 2000;
    // The writes of one step (the note emptied, then written) are read as
    // one change.
    static constexpr int kSettleMs = 50;

    explicit GameLocksWatch(QObject *parent = nullptr);

    // What another launcher does with the game; None when no other one
    // holds it.
    GameFolder::Activity activityOf(int gameId) const
    {
        return m_held.value(gameId, GameFolder::Activity::None);
    }
    // The games held elsewhere, with what for.
    const QHash<int, GameFolder::Activity> &held() const { return m_held; }
    // "install", "update", "verify", "uninstall", "removeFiles", "start",
    // "other"; empty for None.
    static QString activityName(GameFolder::Activity activity);

    void setRecheckInterval(int milliseconds) { m_recheck.setInterval(milliseconds); }

Q_SIGNALS:
    // A game's work elsewhere began, ended or changed.
    void changed();
    // A launcher of the user (another one, or this one) took, changed or
    // let go of these games' locks since the last report: its work may have
    // changed their folders, however quickly it was over. Each notice
    // counts, also where the work had ended before the note was read.
    void touched(const QList<int> &gameIds);

private:
    // Watches the lock folder (and every lock file in it), or the nearest
    // folder above it while it is missing; marks newly seen lock files to
    // be read.
    void watchFolder();
    void onFileChanged(const QString &path);
    // Reads the notes of the games marked, and tells what changed.
    void readMarked();

    QString m_folder;
    QFileSystemWatcher m_watcher;
    // Game id by the lock file watched.
    QHash<QString, int> m_files;
    QSet<int> m_marked;
    // Marked by a notice of their lock files (not by a recheck).
    QSet<int> m_noticed;
    QTimer m_settle;
    QTimer m_recheck;
    QHash<int, GameFolder::Activity> m_held;
};

#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

class FileLockQueue;
class QFileSystemWatcher;
class QSocketNotifier;
class WatchedSession;
class WebSocketClient;

// The games the launcher started and follows until each one ends: the start
// itself, one watched process per game, and the presence the server hears
// ("in_game" with the latest game still running, "online" once none runs).
// While a game is followed its files are left alone.
//
// Each game runs in a session of processes of its own (WatchedSession): it
// counts as running while any process of that session lives, whatever
// program it runs by now (a start file that ends in exec hands its process
// on to the game's program; one that starts the game in the background and
// ends leaves the game's process in the session). Stopping a game ends its
// whole session.
//
// Games are started detached and run on when the launcher quits, so each
// started game's session (its leader's id pinned by its start time and the
// boot, and the newest start seen in it) is kept in a small file of the
// launcher's; a new RunningGames takes back every game of that file whose
// session still runs and follows it as if it had started it itself. A
// process id that another process has taken since is never taken for the
// game (so "stop" never ends it). Launchers of the user in other sessions
// share the file: each merges its games into it under its lock (waited for
// on a thread of its own, never skipped), and a link in its place is
// replaced, never followed; a game another launcher started since counts as
// running here too (isRunning), and the record is followed as it changes
// (othersGameIds), so the views show such a game running within moments.
class RunningGames : public QObject {
    Q_OBJECT

public:
    static constexpr int kPollMs = 5000;
    static constexpr int kStopGraceMs = 5000;
    // How soon after the record changed on disk it is read: the steps of one
    // write come as one change.
    static constexpr int kFollowDelayMs = 100;

    // Takes back the games of the record file that still run.
    explicit RunningGames(QObject *parent = nullptr);
    ~RunningGames() override;

    // "running_games.json" in the launcher's configuration folder.
    static QString recordPath();
    // The lock file that launchers hold while they merge the record.
    static QString recordLockPath();

    // Presence updates go through this channel; it is not owned.
    void setWebSocketClient(WebSocketClient *client);
    void setPollInterval(int milliseconds);
    void setStopGracePeriod(int milliseconds) { m_stopGraceMs = milliseconds; }
    // Waits until the record holds what this launcher last merged into it
    // (tests), at most timeoutMs.
    bool finishRecord(int timeoutMs);

    // Starts the game's start file: the empty text when it was started, else
    // a text for the user.
    QString launch(int gameId, const QString &executablePath);
    static QString alreadyRunningText();
    // What the user reads when the system refused to start a start file, by
    // the system's error number (0: no reason known).
    static QString startFailureText(int error);
    // The same for the start file startFile of the game in gameFolder: one
    // whose mode lets it run on a drive that runs no program is said as
    // such, since verifying the files cannot help there.
    static QString startFailureText(int error, const QString &startFile, const QString &gameFolder);
    // A game that ended since the last poll counts as ended now. A game that
    // another launcher of the user follows (the record says so) and that
    // still runs counts as running too.
    bool isRunning(int gameId);
    // The latest game started that still runs; 0 when none.
    int currentGameId() const;
    // Every followed game, in the order they were started.
    QList<int> gameIds() const;
    // The games that the user's launchers in other sessions started and
    // that still run, as their record says (not followed here).
    QList<int> othersGameIds() const;
    // 0 when the game is not followed.
    qint64 processId(int gameId) const;
    // Asks the game to end and stops following it at once; one that ignores
    // the request is killed after the grace period. False when the game is
    // not followed.
    bool stop(int gameId);

Q_SIGNALS:
    // A game was started or ended, here or in another launcher of the user.
    void changed();

private:
    struct Entry {
        int gameId = 0;
        std::shared_ptr<WatchedSession> process;
        QString startFile; // relative to the game's folder
        // Tells the moment the session's leader ends, so the processes it
        // left in the session are seen while they are surely the game's.
        std::shared_ptr<QSocketNotifier> leaderEnd;
    };
    // The entry of a game started (or taken back) now.
    Entry follow(int gameId, std::shared_ptr<WatchedSession> process, const QString &startFile);

    // What identifies one started game's process in the record file.
    struct Identity {
        int gameId = 0;
        qint64 pid = 0;
        quint64 startTime = 0;
        QByteArray bootId;
        // Relative to the game's folder; empty in records of launchers that
        // did not keep it. Not part of the identity.
        QString startFile;
        // The game's session (0 in records of launchers that followed the
        // process alone) and the newest start seen in it. Not part of the
        // identity.
        qint64 sessionId = 0;
        quint64 seenStart = 0;
        bool operator==(const Identity &other) const
        {
            return gameId == other.gameId && pid == other.pid && startTime == other.startTime &&
                   bootId == other.bootId;
        }
    };
    static QList<Identity> readRecord();

    static Identity identityOf(int gameId, const WatchedSession &session, const QString &startFile);
    // The session of a recorded game, when it still runs.
    static std::shared_ptr<WatchedSession> runningSession(const Identity &identity);

    int indexOf(int gameId) const;
    void restore();
    void saveRecord();
    // Under the record's lock: this launcher's games merged with the
    // others' that still run.
    static void mergeRecord(QList<Identity> games, const QList<Identity> &letGo);
    // Follows the record on disk (its folder, which tells of a file
    // replaced whole).
    void watchRecord();
    // Reads which games the other launchers run now; changed() when that
    // differs.
    void readOthers();
    void poll();
    void remove(const QList<int> &ended);
    void sendStatus(const QString &status, int gameId);
    void onTransportConnected();

    WebSocketClient *m_webSocket = nullptr;
    QList<Entry> m_games; // in start order
    // Games this run let go of; another launcher's record never brings them
    // back.
    QList<Identity> m_letGo;
    // Games of the other launchers that run, as the record said last.
    QList<Identity> m_others;
    QTimer m_poll;
    int m_stopGraceMs = kStopGraceMs;
    QFileSystemWatcher *m_watcher = nullptr;
    bool m_readPending = false;
    // Last: its thread ends (with the merge it holds) before the rest goes.
    std::unique_ptr<FileLockQueue> m_records;
};

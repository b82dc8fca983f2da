#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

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
// share the file: each merges its games into it under a lock, and a link in
// its place is replaced, never followed; a game another launcher started
// since counts as running here too (isRunning).
class RunningGames : public QObject {
    Q_OBJECT

public:
    static constexpr int kPollMs = 5000;
    static constexpr int kStopGraceMs = 5000;
    // How long a save waits for another launcher's merge of the record.
    static constexpr int kRecordLockWaitMs = 2000;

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
    void setRecordLockWait(int milliseconds) { m_recordLockWaitMs = milliseconds; }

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
    // 0 when the game is not followed.
    qint64 processId(int gameId) const;
    // Asks the game to end and stops following it at once; one that ignores
    // the request is killed after the grace period. False when the game is
    // not followed.
    bool stop(int gameId);

Q_SIGNALS:
    // A game was started or ended.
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
    void poll();
    void remove(const QList<int> &ended);
    void sendStatus(const QString &status, int gameId);
    void onTransportConnected();

    WebSocketClient *m_webSocket = nullptr;
    QList<Entry> m_games; // in start order
    // Games this run let go of; another launcher's record never brings them
    // back.
    QList<Identity> m_letGo;
    QTimer m_poll;
    int m_stopGraceMs = kStopGraceMs;
    int m_recordLockWaitMs = kRecordLockWaitMs;
};

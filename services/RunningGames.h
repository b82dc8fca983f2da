#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

class WatchedProcess;
class WebSocketClient;

// The games the launcher started and follows until each one ends: the start
// itself, one watched process per game, and the presence the server hears
// ("in_game" with the latest game still running, "online" once none runs).
// While a game is followed its files are left alone.
class RunningGames : public QObject {
    Q_OBJECT

public:
    static constexpr int kPollMs = 5000;
    static constexpr int kStopGraceMs = 5000;

    explicit RunningGames(QObject *parent = nullptr);
    ~RunningGames() override;

    // Presence updates go through this channel; it is not owned.
    void setWebSocketClient(WebSocketClient *client);
    void setPollInterval(int milliseconds);
    void setStopGracePeriod(int milliseconds) { m_stopGraceMs = milliseconds; }

    // Starts the game's start file: the empty text when it was started, else
    // a text for the user.
    QString launch(int gameId, const QString &executablePath);
    // A game that ended since the last poll counts as ended now.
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
        std::shared_ptr<WatchedProcess> process;
    };

    int indexOf(int gameId) const;
    void poll();
    void remove(const QList<int> &ended);
    void sendStatus(const QString &status, int gameId);
    void onTransportConnected();

    WebSocketClient *m_webSocket = nullptr;
    QList<Entry> m_games; // in start order
    QTimer m_poll;
    int m_stopGraceMs = kStopGraceMs;
};

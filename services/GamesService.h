#pragma once

#include "services/RunningGames.h"
#include "services/ServerListModel.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QQueue>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>

class WebSocketClient;

// The games the signed-in account owns and the game servers: the library,
// what this computer knows about an installation, removing its files; the
// server list with round-trip times measured from this computer. Starting
// games and following them is RunningGames' job; the views reach it here.
class GamesService : public QObject {
    Q_OBJECT
    // The latest game started that still runs (0 when none) and its title.
    Q_PROPERTY(int runningGameId READ runningGameId NOTIFY runningGameChanged)
    Q_PROPERTY(QString runningGameTitle READ runningGameTitle NOTIFY runningGameChanged)
    // Every game the launcher started that still runs.
    Q_PROPERTY(QVariantList runningGameIds READ runningGameIds NOTIFY runningGameChanged)
    Q_PROPERTY(QVariantList ownedGames READ ownedGames NOTIFY cacheChanged)
    Q_PROPERTY(QVariantList serverChoices READ serverChoices NOTIFY cacheChanged)
    Q_PROPERTY(QVariantMap pings READ pings NOTIFY pingsChanged)
    // The same servers as rows, with the ping per row (the server page).
    Q_PROPERTY(ServerListModel *serverModel READ serverModel CONSTANT)

public:
    // True when a ping may be sent to the address.
    using PingAddressFilter = std::function<bool(const QHostAddress &)>;
    // Milliseconds on a monotonic clock.
    using Clock = std::function<qint64()>;

    static constexpr int kRunningGamePollMs = RunningGames::kPollMs;
    static constexpr int kStopGraceMs = RunningGames::kStopGraceMs;
    static constexpr int kLibraryPageSize = 50;
    // The request for one page of the library (the first without a page).
    static QString libraryEndpoint(int page);
    static constexpr int kMaxLibraryPages = 1000;
    static constexpr int kPingTimeoutMs = 2000;
    static constexpr int kPingPassIntervalMs = 10000;
    // Probes open at the same time; the rest wait for a free place, so a long
    // server list cannot run the process out of file descriptors.
    static constexpr int kMaxProbesInFlight = 256;

    explicit GamesService(QObject *parent = nullptr);
    ~GamesService() override;

    // Called once by the assembly; status updates about the running games go
    // through this channel.
    void setWebSocketClient(WebSocketClient *client);

    // Tests and the demo change these; the defaults are the launcher's.
    void setRunningGamePollInterval(int milliseconds);
    void setStopGracePeriod(int milliseconds);
    void setPingTimeout(int milliseconds) { m_pingTimeoutMs = milliseconds; }
    // An empty filter restores the launcher's own (isPingableAddress).
    void setPingAddressFilter(PingAddressFilter filter);
    // An empty clock restores the launcher's own.
    void setClock(Clock clock);

    int runningGameId() const { return m_running->currentGameId(); }
    QString runningGameTitle() const;
    QVariantList runningGameIds() const;
    RunningGames *runningGames() const { return m_running; }
    QVariantList ownedGames() const { return m_ownedGames; }
    QVariantList serverChoices() const { return m_serverChoices; }
    QVariantMap pings() const { return m_pings; }
    ServerListModel *serverModel() const { return m_serverModel; }
    const QJsonArray &library() const { return m_library; }
    const QJsonArray &servers() const { return m_servers; }
    // The process of runningGameId.
    qint64 runningProcessId() const;

    Q_INVOKABLE void fetchLibrary();
    Q_INVOKABLE void fetchManifest(int gameId);
    Q_INVOKABLE void setInstallStatus(int gameId, const QString &version,
                                      const QString &installPath);
    Q_INVOKABLE QVariantMap localInstall(int gameId) const;
    // The launcher started the game and it still runs; its files are not
    // touched then.
    Q_INVOKABLE bool isGameRunning(int gameId) { return m_running->isRunning(gameId); }
    // The games among gameIds that localInstall calls installed, in their
    // order; one look at the games folder spares the games without a folder
    // there a look of their own.
    Q_INVOKABLE QList<int> installedAmong(const QList<int> &gameIds) const;
    Q_INVOKABLE QString launchGame(int gameId, const QString &executablePath)
    {
        return m_running->launch(gameId, executablePath);
    }
    // Ends runningGameId; false when no game runs.
    Q_INVOKABLE bool stopRunningGame() { return m_running->stop(runningGameId()); }
    Q_INVOKABLE QString uninstallGame(int gameId);
    Q_INVOKABLE bool openInstallFolder(int gameId) const;
    Q_INVOKABLE void fetchServers();
    Q_INVOKABLE void pingServers();

Q_SIGNALS:
    void runningGameChanged();
    void cacheChanged();
    void libraryLoaded(const QJsonArray &games);
    void manifestLoaded(int gameId, const QJsonObject &manifest);
    void installStatusUpdated(int gameId);
    void installStatusUpdateFailed(int gameId, const QString &error);
    void error(const QString &message);
    void serversLoaded(const QJsonArray &servers);
    void serversFailed(const QString &message);
    void pingsChanged();

private:
    struct LibraryLoad;
    struct Probe {
        QString id;
        QHostAddress address;
        quint16 port = 0;
        bool tcp = false;
    };

    void requestLibraryPage(const std::shared_ptr<LibraryLoad> &load, int page);
    void onLibraryPage(const std::shared_ptr<LibraryLoad> &load, int page, bool success,
                       const QJsonObject &reply);
    void setLibrary(const QJsonArray &library);

    void onLookedUp(const QString &id, quint16 port, bool tcp, const QList<QHostAddress> &found);
    void startQueuedProbes();
    void pingUdp(const QString &id, const QHostAddress &address, quint16 port);
    void pingTcp(const QString &id, const QHostAddress &address, quint16 port);
    void storePing(const QString &id, int milliseconds);

    RunningGames *m_running = nullptr;
    QJsonArray m_library;
    QJsonArray m_servers;
    QVariantMap m_pings;
    QSet<QString> m_pingsInFlight;
    bool m_pingPassStarted = false;
    qint64 m_pingPassStartedAt = 0;

    // Built once per reply, so that reading them costs nothing.
    QVariantList m_ownedGames;
    QVariantList m_serverChoices;
    ServerListModel *m_serverModel = nullptr;

    int m_libraryGeneration = 0;
    QQueue<Probe> m_probeQueue;
    int m_probesRunning = 0;
    bool m_pingsChangePending = false;
    int m_pingTimeoutMs = kPingTimeoutMs;
    PingAddressFilter m_pingFilter;
    QElapsedTimer m_ownClock;
    Clock m_clock;
};

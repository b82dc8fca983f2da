#pragma once

#include "services/GameServers.h"
#include "services/RunningGames.h"
#include "services/ServerListModel.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <memory>

class WebSocketClient;

// The games the signed-in account owns: the library, what this computer
// knows about an installation, removing its files and telling the server
// what is installed. The views reach two neighbours through it under the
// names they have always used: the running games (RunningGames) and the
// game servers with their pings (GameServers).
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
    using PingAddressFilter = GameServers::PingAddressFilter;
    using Clock = GameServers::Clock;

    static constexpr int kRunningGamePollMs = RunningGames::kPollMs;
    static constexpr int kStopGraceMs = RunningGames::kStopGraceMs;
    static constexpr int kLibraryPageSize = 50;
    // The request for one page of the library (the first without a page).
    static QString libraryEndpoint(int page);
    static constexpr int kMaxLibraryPages = 1000;
    static constexpr int kPingTimeoutMs = GameServers::kPingTimeoutMs;
    static constexpr int kPingPassIntervalMs = GameServers::kPingPassIntervalMs;
    static constexpr int kMaxProbesInFlight = GameServers::kMaxProbesInFlight;

    explicit GamesService(QObject *parent = nullptr);
    ~GamesService() override;

    // Called once by the assembly; status updates about the running games go
    // through this channel.
    void setWebSocketClient(WebSocketClient *client);

    // Tests and the demo change these; the defaults are the launcher's.
    void setRunningGamePollInterval(int milliseconds);
    void setStopGracePeriod(int milliseconds);
    void setPingTimeout(int milliseconds) { m_servers->setPingTimeout(milliseconds); }
    // An empty filter restores the launcher's own (isPingableAddress).
    void setPingAddressFilter(PingAddressFilter filter);
    // An empty clock restores the launcher's own.
    void setClock(Clock clock);

    int runningGameId() const { return m_running->currentGameId(); }
    QString runningGameTitle() const;
    QVariantList runningGameIds() const;
    RunningGames *runningGames() const { return m_running; }
    QVariantList ownedGames() const { return m_ownedGames; }
    QVariantList serverChoices() const { return m_servers->choices(); }
    QVariantMap pings() const { return m_servers->pings(); }
    ServerListModel *serverModel() const { return m_servers->model(); }
    const QJsonArray &library() const { return m_library; }
    const QJsonArray &servers() const { return m_servers->servers(); }
    // The process of runningGameId.
    qint64 runningProcessId() const;

    Q_INVOKABLE void fetchLibrary();
    Q_INVOKABLE void fetchManifest(int gameId);
    Q_INVOKABLE void setInstallStatus(int gameId, const QString &version,
                                      const QString &installPath);
    // What this computer holds of the game: "installed", "version" (the
    // marker's), "path", "legacy" (installed without a marker),
    // "updateUnfinished" (an update stopped before its end: some files are
    // of the version in "updatingTo", others of "version").
    Q_INVOKABLE QVariantMap localInstall(int gameId) const;
    // The owned game's title; empty for a game not in the library.
    Q_INVOKABLE QString gameTitle(int gameId) const;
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
    Q_INVOKABLE void fetchServers() { m_servers->fetch(); }
    Q_INVOKABLE void pingServers() { m_servers->ping(); }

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

    void requestLibraryPage(const std::shared_ptr<LibraryLoad> &load, int page);
    void onLibraryPage(const std::shared_ptr<LibraryLoad> &load, int page, bool success,
                       const QJsonObject &reply);
    void setLibrary(const QJsonArray &library);

    RunningGames *m_running = nullptr;
    GameServers *m_servers = nullptr;
    QJsonArray m_library;
    // Built once per reply, so that reading it costs nothing.
    QVariantList m_ownedGames;
    int m_libraryGeneration = 0;
};

#pragma once

#include "services/GameServers.h"
#include "services/RunningGames.h"
#include "services/ServerListModel.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>

class GameLocksWatch;
class GameUninstallJob;
class WebSocketClient;

// The games the signed-in account owns: the library, what this computer
// knows about an installation, removing its files (a GameUninstallJob per
// game, on a thread of its own) and telling the server what is installed. The views reach two
// neighbours through it under the names they have always used: the running games (RunningGames) and
// the game servers with their pings (GameServers).
class GamesService : public QObject {
    Q_OBJECT
    // The latest game started that still runs (0 when none) and its title.
    Q_PROPERTY(int runningGameId READ runningGameId NOTIFY runningGameChanged)
    Q_PROPERTY(QString runningGameTitle READ runningGameTitle NOTIFY runningGameChanged)
    // Every game the launcher started that still runs.
    Q_PROPERTY(QVariantList runningGameIds READ runningGameIds NOTIFY runningGameChanged)
    // The games that the user's launchers in other login sessions started
    // and that still run.
    Q_PROPERTY(QVariantList otherSessionGameIds READ otherSessionGameIds NOTIFY runningGameChanged)
    Q_PROPERTY(QVariantList ownedGames READ ownedGames NOTIFY cacheChanged)
    Q_PROPERTY(QVariantList serverChoices READ serverChoices NOTIFY cacheChanged)
    Q_PROPERTY(QVariantMap pings READ pings NOTIFY pingsChanged)
    // The same servers as rows, with the ping per row (the server page).
    Q_PROPERTY(ServerListModel *serverModel READ serverModel CONSTANT)
    // The games the user's launchers in other login sessions work on now:
    // the game's id as text -> what they do ("install", "update",
    // "verify", "uninstall", "removeFiles", "start", "other"); followed
    // within moments as that work begins, changes or ends.
    Q_PROPERTY(QVariantMap otherSessionWork READ otherSessionWork NOTIFY otherSessionWorkChanged)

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
    QVariantList otherSessionGameIds() const;
    RunningGames *runningGames() const { return m_running; }
    QVariantList ownedGames() const { return m_ownedGames; }
    QVariantList serverChoices() const { return m_servers->choices(); }
    QVariantMap pings() const { return m_servers->pings(); }
    ServerListModel *serverModel() const { return m_servers->model(); }
    QVariantMap otherSessionWork() const;
    GameLocksWatch *locksWatch() const { return m_locks; }
    const QJsonArray &library() const { return m_library; }
    const QJsonArray &servers() const { return m_servers->servers(); }
    // The process of runningGameId.
    qint64 runningProcessId() const;

    Q_INVOKABLE void fetchLibrary();
    Q_INVOKABLE void fetchManifest(int gameId);
    Q_INVOKABLE void setInstallStatus(int gameId, const QString &version,
                                      const QString &installPath);
    // What this computer holds of the game: "installed", "version" (the
    // marker's), "path", "linkTarget" (where the path leads when it is a
    // link, which an uninstall removes alone; else empty), "legacy"
    // (installed without a marker),
    // "updateUnfinished" (an update stopped before its end: some files are
    // of the version in "updatingTo", others of "version"), "shared" (the
    // game shares its folder with files of the user's, which an uninstall
    // leaves),
    // "installUnfinished" (a first installation stopped before its end: its
    // files are there, the game is not installed), "uninstallUnfinished"
    // (an uninstall stopped before its end: the game is not installed, part
    // of its files are there), "removeFilesUnfinished" (that stopped
    // uninstall was "Remove files" of what an unfinished first installation
    // left: the game was never installed there), "uninstalling" (an
    // uninstall runs), "checkUnfinished" (a check of its files stopped
    // before its end: some damaged or missing ones may not be replaced
    // yet), "keptCount" and "kept" (how many files of the player's stand in
    // place of the game's, kept when Verify or an update asked, and some of
    // their names), and "state", the one of these that shows:
    // "uninstalling", "removeFilesUnfinished", "uninstallUnfinished",
    // "installUnfinished", "updateUnfinished", "installed" or "" (not
    // installed); "otherSession", what a launcher of the user in another
    // login session does with the game now (as in otherSessionWork; "" for
    // nothing), and "otherSessionText", that in the player's words.
    Q_INVOKABLE QVariantMap localInstall(int gameId) const;
    // Why a first installation of the game may not go into folder (files
    // of someone else there, another game's folder in or around it, ...),
    // in the player's words; empty when it may. Asked before anything is
    // fetched.
    Q_INVOKABLE QString installFolderRefusal(int gameId, const QString &folder) const;
    // An empty (or missing) folder for the game near folder that a first
    // installation may take: the game's default folder, else a new folder
    // of the game's inside folder; empty when neither may.
    Q_INVOKABLE QString emptyFolderFor(int gameId, const QString &folder) const;
    // What the question before an uninstall names beside the folder: the
    // player's files in it that go with the game (files that the game's
    // list does not name, in a folder the launcher made for the game), as a
    // sentence; empty when there are none, or nothing is known of them.
    Q_INVOKABLE QString uninstallNotice(int gameId) const;
    // Why an uninstall would delete nothing (a folder the launcher cannot
    // tell is the game's, one it never deletes), in the player's words, as
    // the uninstall would say; empty when it would go ahead. Asked before
    // the question, which then offers no uninstall.
    Q_INVOKABLE QString uninstallRefusal(int gameId) const;
    // The owned game's title; empty for a game not in the library.
    Q_INVOKABLE QString gameTitle(int gameId) const;
    // The launcher started the game and it still runs; its files are not
    // touched then.
    Q_INVOKABLE bool isGameRunning(int gameId) { return m_running->isRunning(gameId); }
    // The games among gameIds that localInstall calls installed, in their
    // order; one look at the games folder spares the games without a folder
    // there a look of their own.
    Q_INVOKABLE QList<int> installedAmong(const QList<int> &gameIds) const;
    // The "state" of localInstall for each game among gameIds that has one
    // other than "" (keyed by the id as text), with the same one look at the
    // games folder.
    Q_INVOKABLE QVariantMap installStatesAmong(const QList<int> &gameIds) const;
    // Starts the game unless its folder is being uninstalled or holds an
    // uninstall or a first installation that did not finish.
    Q_INVOKABLE QString launchGame(int gameId, const QString &executablePath);
    // Ends runningGameId; false when no game runs.
    Q_INVOKABLE bool stopRunningGame() { return m_running->stop(runningGameId()); }
    // Starts deleting the game's folder (or finishing an uninstall that
    // stopped, or removing what an unfinished first installation left);
    // uninstallEnded tells the end. Empty when it started or there was
    // nothing to remove (uninstallEnded came already); else the reason why
    // the folder is not touched. Once the folder is gone its setting goes
    // and the server hears that the game is not installed (when it was).
    // askedState and askedVersion: what the question showed of the game
    // (see AskedGameState); once the game's lock is taken, a folder no
    // longer in that state is left as it is, and the text says what the
    // game is now. Empty: nothing is compared.
    Q_INVOKABLE QString uninstallGame(int gameId, const QString &askedState = QString(),
                                      const QString &askedVersion = QString());
    Q_INVOKABLE bool isUninstalling(int gameId) const { return m_uninstalls.contains(gameId); }
    // The games whose folder is being deleted, in id order: what a sign-out
    // or the launcher's end stops.
    Q_INVOKABLE QList<int> uninstallingGameIds() const;
    // The game's running uninstall; null when none runs.
    Q_INVOKABLE GameUninstallJob *uninstallJob(int gameId) const
    {
        return m_uninstalls.value(gameId);
    }
    // The account signed out: every uninstall stops before its next file.
    // Its mark stays, so the game reads as an uninstall to finish.
    void stopUninstalls();
    // Whether something else is working on the game's files (an install or
    // a check of the updater): the folder is not deleted under it.
    void setFilesInUseCheck(std::function<bool(int gameId)> check)
    {
        m_filesInUse = std::move(check);
    }
    // Whether this launcher installs the game for the first time now (a job
    // of the updater that runs): until it ends, the game is not installed,
    // whatever its folder shows meanwhile.
    void setFirstInstallCheck(std::function<bool(int gameId)> check)
    {
        m_installing = std::move(check);
    }
    // Runs on an uninstall's thread before each entry goes (tests hold it).
    void setUninstallHook(std::function<void(int gameId, const QString &path)> hook)
    {
        m_uninstallHook = std::move(hook);
    }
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
    // An uninstall began or ended.
    void uninstallsChanged();
    void otherSessionWorkChanged();
    // What this computer holds of some games may have changed: a launcher of
    // the user (another one, however quickly it was done, or this one)
    // worked on their folders, or the settings that say where games live
    // changed (also as read in from another launcher). The views read the
    // games' states again.
    void localStatesChanged();
    // An uninstall ended: outcome "removed", "link" (the folder was a link:
    // only the link went), "stopped", "failed" or "refused" (the folder was
    // not the game's, or not the one judged, when the uninstall opened it:
    // nothing went); message is the player's text (the cause of a failure
    // or refusal, what became of a link's files).
    void uninstallEnded(int gameId, const QString &outcome, const QString &message);

private:
    struct LibraryLoad;

    void requestLibraryPage(const std::shared_ptr<LibraryLoad> &load, int page);
    void onLibraryPage(const std::shared_ptr<LibraryLoad> &load, int page, bool success,
                       const QJsonObject &reply);
    void setLibrary(const QJsonArray &library);
    // The games among gameIds whose folder may exist: one look at the games
    // folder spares those without a folder there a look of their own.
    QList<int> withPossibleFolder(const QList<int> &gameIds) const;
    void onUninstallEnded(GameUninstallJob *job);
    // The folder's gone: it is forgotten, and the server told when it held
    // an installation.
    void forgetInstall(int gameId, bool tellServer);

    // The settings that localInstall reads the games' folders from.
    static QVariantList gameFolderSettings();

    RunningGames *m_running = nullptr;
    GameServers *m_servers = nullptr;
    GameLocksWatch *m_locks = nullptr;
    QJsonArray m_library;
    // Built once per reply, so that reading it costs nothing.
    QVariantList m_ownedGames;
    int m_libraryGeneration = 0;
    QHash<int, GameUninstallJob *> m_uninstalls;
    QVariantList m_folderSettings;
    std::function<bool(int)> m_filesInUse;
    std::function<bool(int)> m_installing;
    std::function<void(int, const QString &)> m_uninstallHook;
};

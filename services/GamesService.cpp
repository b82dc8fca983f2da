/*
 * Keeps the player's game library and judges what a game's folder on this computer allows: its
 * install state, a launch, an uninstall. The library comes in pages from the API and reaches
 * listeners in one piece through setLibrary(); running games, servers and locks are watched by
 * child objects whose signals are passed on. localInstall() reads the folder anew, and the list
 * methods build on it. Launching and uninstalling take the game's lock before they act and return
 * a text for the player when refused; an uninstall then goes on in a GameUninstallJob until
 * onUninstallEnded() settles it.
 */
#include "services/GamesService.h"

#include "core/Config.h"
#include "core/GamesFolder.h"
#include "core/Log.h"
#include "network/ApiClient.h"
#include "services/AskedGameState.h"
#include "services/GameFilesRemoval.h"
#include "services/GameFolder.h"
#include "services/GameLocksWatch.h"
#include "services/GameUninstallJob.h"
#include "services/InstallSafety.h"
#include "services/ReplyGuard.h"

#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QUrl>

#include <algorithm>

namespace {

QString replyMessage(const QJsonObject &reply, const QString &fallback)
{
    // The server's own words win; a message that is missing, not a string or empty gives the
    // fallback, so the player is not shown a blank error.
    const QJsonValue message = reply.value(QStringLiteral("message"));
    return message.isString() && !message.toString().isEmpty() ? message.toString() : fallback;
}

// "last_page" of the page counters, at the top or under "meta".
int lastPageOf(const QJsonObject &reply)
{
    // A counter at the top wins over the one under "meta". One that is missing or not a number
    // reads as 1, so a reply without counters counts as the whole library.
    if (reply.contains(QStringLiteral("last_page")))
        return reply.value(QStringLiteral("last_page")).toInt(1);
    return reply.value(QStringLiteral("meta"))
        .toObject()
        .value(QStringLiteral("last_page"))
        .toInt(1);
}

} // namespace

QString GamesService::libraryEndpoint(int page)
{
    QString endpoint = QStringLiteral("/api/games/library?per_page=%1").arg(kLibraryPageSize);
    if (page > 1)
        endpoint += QStringLiteral("&page=%1").arg(page);
    return endpoint;
}

// One fetch of the whole library: the first page says how many follow; the
// other pages are asked for at once and joined in page order.
struct GamesService::LibraryLoad {
    // The value of m_libraryGeneration when this load began; once the two differ, replies to this
    // load are dropped.
    int generation = 0;
    // Page n lies at index n - 1, whatever order the replies come in.
    QList<QJsonArray> pages;
    // Pages after the first that have not been answered yet; the library is published when this
    // reaches 0.
    int outstanding = 0;
    // Set by the first page that fails, so one load reports one error and its later replies are
    // ignored.
    bool failed = false;
};

GamesService::GamesService(QObject *parent)
    : QObject(parent)
    , m_running(new RunningGames(this))
    , m_servers(new GameServers(this))
    , m_locks(new GameLocksWatch(this))
{
    connect(m_locks, &GameLocksWatch::changed, this, &GamesService::otherSessionWorkChanged);
    // A lock taken and let go between two reads of its note changes no
    // work shown, but may have changed the folder.
    connect(m_locks, &GameLocksWatch::touched, this, &GamesService::localStatesChanged);
    // Kept for comparison: configChanged also comes for settings that have nothing to do with game
    // folders, and those must not make listeners read the install states again.
    m_folderSettings = gameFolderSettings();
    connect(&Config::instance(), &Config::configChanged, this, [this] {
        QVariantList now = gameFolderSettings();
        if (now == m_folderSettings)
            return;
        m_folderSettings = std::move(now);
        Q_EMIT localStatesChanged();
    });
    connect(m_running, &RunningGames::changed, this, &GamesService::runningGameChanged);
    connect(m_servers, &GameServers::listChanged, this, &GamesService::cacheChanged);
    connect(m_servers, &GameServers::loaded, this, &GamesService::serversLoaded);
    connect(m_servers, &GameServers::failed, this, &GamesService::serversFailed);
    connect(m_servers, &GameServers::pingsChanged, this, &GamesService::pingsChanged);
}

GamesService::~GamesService() = default;

// The settings that decide where games are looked for and how their folders read. A change to a
// setting that is not in this list does not raise localStatesChanged from the configuration
// handler.
QVariantList GamesService::gameFolderSettings()
{
    const Config &config = Config::instance();
    return {config.installPath(), config.value(QStringLiteral("game_install_paths")),
            config.value(QStringLiteral("game_unfinished_install_paths")),
            config.value(QStringLiteral("game_uninstalled_paths"))};
}

void GamesService::setWebSocketClient(WebSocketClient *client)
{
    m_running->setWebSocketClient(client);
}

void GamesService::setRunningGamePollInterval(int milliseconds)
{
    m_running->setPollInterval(milliseconds);
}

void GamesService::setStopGracePeriod(int milliseconds)
{
    m_running->setStopGracePeriod(milliseconds);
}

void GamesService::setPingAddressFilter(PingAddressFilter filter)
{
    m_servers->setPingAddressFilter(std::move(filter));
}

void GamesService::setClock(Clock clock)
{
    m_servers->setClock(std::move(clock));
}

QString GamesService::runningGameTitle() const
{
    const int running = runningGameId();
    // Id 0 stands for no running game and gives an empty title.
    return running == 0 ? QString() : gameTitle(running);
}

QString GamesService::gameTitle(int gameId) const
{
    // Searches the loaded library, so the title is empty until a library has arrived and for a
    // game the player does not own.
    for (const QJsonValue &value : m_library) {
        const QJsonObject game = value.toObject();
        if (game.value(QStringLiteral("id")).toInt() == gameId)
            return game.value(QStringLiteral("title")).toString();
    }
    return {};
}

QVariantList GamesService::runningGameIds() const
{
    QVariantList ids;
    for (int id : m_running->gameIds())
        ids.append(id);
    return ids;
}

QVariantList GamesService::otherSessionGameIds() const
{
    QVariantList ids;
    for (int id : m_running->othersGameIds())
        ids.append(id);
    return ids;
}

qint64 GamesService::runningProcessId() const
{
    return m_running->processId(runningGameId());
}

QVariantMap GamesService::otherSessionWork() const
{
    QVariantMap work;
    const QHash<int, GameFolder::Activity> &held = m_locks->held();
    for (auto it = held.cbegin(); it != held.cend(); ++it)
        work.insert(QString::number(it.key()), GameLocksWatch::activityName(it.value()));
    return work;
}

// ---------------------------------------------------------------------------
// Library and install state

void GamesService::fetchLibrary()
{
    auto load = std::make_shared<LibraryLoad>();
    // Raising the generation makes a load still under way stale: its replies no longer match and
    // are dropped in onLibraryPage(), so an older, slower fetch cannot overwrite a newer one.
    load->generation = ++m_libraryGeneration;
    requestLibraryPage(load, 1);
}

void GamesService::requestLibraryPage(const std::shared_ptr<LibraryLoad> &load, int page)
{
    // The callback holds its own reference to the load, which therefore lives until its last reply
    // has been dealt with.
    ApiClient::instance().get(
        libraryEndpoint(page),
        whileAlive(this, [this, load, page](bool success, const QJsonObject &reply) {
            onLibraryPage(load, page, success, reply);
        }));
}

void GamesService::onLibraryPage(const std::shared_ptr<LibraryLoad> &load, int page, bool success,
                                 const QJsonObject &reply)
{
    // A newer fetch replaces this one; so does a failed page.
    if (load->generation != m_libraryGeneration || load->failed)
        return;
    // One lost page gives up the whole load. The library shown before stays, because m_library
    // changes only in setLibrary(), and a partial list would look as if games had gone.
    if (!success) {
        load->failed = true;
        Q_EMIT error(replyMessage(reply, tr("Failed to load library")));
        return;
    }
    const QJsonArray data = reply.value(QStringLiteral("data")).toArray();
    // Only the first page sets up the load; the others are asked for from here, so their slots
    // exist when they arrive. With 3 pages, pages gets 3 slots and outstanding is 2. If page 3
    // answers first it fills index 2 and leaves 1 outstanding; page 2 then fills index 1, leaves
    // 0, and the three parts are joined in page order.
    if (page == 1) {
        int lastPage = std::max(1, lastPageOf(reply));
        if (lastPage > kMaxLibraryPages) {
            logWarning(QStringLiteral("Library: the server reports %1 pages; only the first %2 "
                                      "are loaded")
                           .arg(lastPage)
                           .arg(kMaxLibraryPages));
            // Bounds both the memory set aside and the number of requests by our own limit rather
            // than by the server's number.
            lastPage = kMaxLibraryPages;
        }
        // An empty first page means there is nothing further to ask for.
        if (data.isEmpty())
            lastPage = 1;
        // The slots and the count have to be in place before the loop below asks for more pages.
        load->pages.resize(lastPage);
        load->pages[0] = data;
        load->outstanding = lastPage - 1;
        for (int p = 2; p <= lastPage; ++p)
            requestLibraryPage(load, p);
    } else {
        load->pages[page - 1] = data;
        --load->outstanding;
    }
    if (load->outstanding > 0)
        return;

    QJsonArray library;
    for (const QJsonArray &part : std::as_const(load->pages)) {
        for (const QJsonValue &game : part)
            library.append(game);
    }
    setLibrary(library);
}

void GamesService::setLibrary(const QJsonArray &library)
{
    // The library and the owned games made from it are both replaced before any signal goes out,
    // so a listener does not see a new library next to old owned games.
    m_library = library;
    QVariantList owned;
    owned.reserve(m_library.size());
    for (const QJsonValue &value : std::as_const(m_library)) {
        const QJsonObject game = value.toObject();
        owned.append(
            QVariantMap{{QStringLiteral("id"), game.value(QStringLiteral("id")).toInt()},
                        {QStringLiteral("title"), game.value(QStringLiteral("title")).toString()}});
    }
    m_ownedGames = owned;
    Q_EMIT cacheChanged();
    Q_EMIT libraryLoaded(m_library);
}

void GamesService::fetchManifest(int gameId)
{
    ApiClient::instance().get(
        QStringLiteral("/api/games/%1/manifest").arg(gameId),
        whileAlive(this, [this, gameId](bool success, const QJsonObject &reply) {
            // The reply is signalled with the id of the game it was asked for, so manifests of
            // several games can be fetched side by side.
            if (success)
                Q_EMIT manifestLoaded(gameId, reply);
            else
                Q_EMIT error(replyMessage(reply, tr("Failed to load manifest")));
        }));
}

void GamesService::setInstallStatus(int gameId, const QString &version, const QString &installPath)
{
    QJsonObject body;
    // An empty version means "not installed": it is sent as an explicit null and without a path.
    // forgetInstall() relies on this to take an installation back.
    if (version.isEmpty()) {
        body.insert(QStringLiteral("installed_version"), QJsonValue(QJsonValue::Null));
    } else {
        body.insert(QStringLiteral("installed_version"), version);
        body.insert(QStringLiteral("install_path"), installPath);
    }
    ApiClient::instance().put(
        QStringLiteral("/api/games/%1/install").arg(gameId), body,
        whileAlive(this, [this, gameId](bool success, const QJsonObject &reply) {
            if (success)
                Q_EMIT installStatusUpdated(gameId);
            else
                Q_EMIT installStatusUpdateFailed(
                    gameId, replyMessage(reply, tr("Failed to update install status")));
        }));
}

// Reads the folder on disk and corrects the result for work in progress, which the files alone do
// not show: an uninstall in this launcher, a first installation whose job has not ended, and work
// of a launcher in another session. The corrected state and installed flag then decide most of the
// entries, so they have to be settled before the map is built.
QVariantMap GamesService::localInstall(int gameId) const
{
    const GameFolder folder = GameFolder::of(gameId);
    const bool uninstalling = isUninstalling(gameId);
    const GameFolder::Activity elsewhere = m_locks->activityOf(gameId);
    // A folder being emptied holds no installation any more.
    const GameFolder::State read = folder.state();
    // What the folder really says is kept in read, because the kind of removal is told from it
    // further down, when state has already been overridden.
    GameFolder::State state = uninstalling ? GameFolder::State::NotInstalled : read;
    // An unfinished update still counts as installed: the game was there before the update began.
    bool installed =
        state == GameFolder::State::Installed || state == GameFolder::State::UpdateUnfinished;
    // The marker of a first installation lands before its job has stored
    // the folder, which may still fail and take the marker away: the game
    // reads as it did before the marker until the job has ended.
    const bool firstInstallRuns = installed && m_installing && m_installing(gameId);
    if (firstInstallRuns) {
        // Both values are set back together, or the map would contradict itself. The folder's own
        // mark for an installation gives "install unfinished"; without such a mark the game reads
        // as not installed. The version is held back below for the same reason.
        installed = false;
        state = folder.markIsOwn() && folder.mark().change == PendingChange::Install
                    ? GameFolder::State::InstallUnfinished
                    : GameFolder::State::NotInstalled;
    }
    // "Remove files" of a game never installed there, cut off.
    const bool leftoversUnfinished = !uninstalling && folder.isLeftoversRemovalUnfinished();
    // ... or running: the game was not installed there either.
    const bool removingLeftovers = uninstalling && (read == GameFolder::State::InstallUnfinished ||
                                                    folder.isLeftoversRemovalUnfinished());
    // The entry "state" takes the first that fits: a running removal of leftovers, a running
    // uninstall, a cut-off removal of leftovers, then the folder's state. For example, while a
    // folder that reads InstallUnfinished is being emptied, state is NotInstalled, so "installed"
    // and "installUnfinished" are false, "uninstalling" is true and "state" is "removingFiles".
    // The kept files are given for an installed game only.
    return {
        {QStringLiteral("installed"), installed},
        {QStringLiteral("version"), firstInstallRuns ? QString() : folder.markerVersion()},
        {QStringLiteral("path"), folder.path()},
        {QStringLiteral("linkTarget"),
         folder.isLink() ? QFileInfo(folder.path()).symLinkTarget() : QString()},
        {QStringLiteral("legacy"), installed && !folder.hasMarker()},
        {QStringLiteral("updateUnfinished"), state == GameFolder::State::UpdateUnfinished},
        {QStringLiteral("updatingTo"),
         state == GameFolder::State::UpdateUnfinished ? folder.updatingTo() : QString()},
        {QStringLiteral("installUnfinished"), state == GameFolder::State::InstallUnfinished},
        {QStringLiteral("uninstallUnfinished"), state == GameFolder::State::UninstallUnfinished},
        {QStringLiteral("removeFilesUnfinished"), leftoversUnfinished},
        {QStringLiteral("uninstalling"), uninstalling},
        {QStringLiteral("shared"), folder.isSharedWithUser()},
        {QStringLiteral("checkUnfinished"), installed && folder.isCheckUnfinished()},
        {QStringLiteral("keptCount"), installed ? folder.keptCount() : 0},
        {QStringLiteral("kept"), installed && folder.keptCount() > 0
                                     ? someNames(folder.keptFiles(), folder.keptCount())
                                     : QString()},
        {QStringLiteral("state"), removingLeftovers     ? QStringLiteral("removingFiles")
                                  : uninstalling        ? QStringLiteral("uninstalling")
                                  : leftoversUnfinished ? QStringLiteral("removeFilesUnfinished")
                                                        : GameFolder::stateName(state)},
        {QStringLiteral("otherSession"), GameLocksWatch::activityName(elsewhere)},
        {QStringLiteral("otherSessionText"),
         GameFolder::busyText(GameFolder::Holder{elsewhere, true})}};
}

QString GamesService::installFolderRefusal(int gameId, const QString &folder) const
{
    const QString path = folder.trimmed();
    // Nothing typed yet is not an error, so an empty or blank folder gives no refusal.
    if (path.isEmpty())
        return {};
    return GameFolder::at(gameId, path).entryRefusal();
}

QString GamesService::uninstallNotice(int gameId) const
{
    const GameFolder folder = GameFolder::of(gameId);
    // Only the removal of the whole folder can take the player's own files along. For a link or
    // for listed files there is nothing to warn of here, and a refused removal is explained by
    // uninstallRefusal().
    if (folder.removal() != GameFolder::Removal::WholeFolder)
        return {};
    qsizetype count = 0;
    bool listed = false;
    // listed tells whether there was a list of the game's files to compare with; without one, a
    // count of 0 does not mean that the folder holds nothing else.
    const QStringList names = folder.filesNotTheGames(&count, &listed);
    // An earlier launcher's installation: nothing tells the game's files
    // from the player's.
    if (!listed && (folder.hasMarker() || folder.uninstallWasInstalled()))
        return tr("An earlier version of the launcher installed the game here without a list of "
                  "its files, so the whole folder is deleted, with anything of yours in it.");
    if (count == 0)
        return {};
    return tr("These files are not the game's and are deleted with it: %1.")
        .arg(someNames(names, count));
}

QString GamesService::uninstallRefusal(int gameId) const
{
    const GameFolder folder = GameFolder::of(gameId);
    return folder.removal() == GameFolder::Removal::Refused ? folder.removalRefusal() : QString();
}

// Suggests another folder when the chosen one does not suit: the game's default folder first, then
// a subfolder of the chosen one named after the game. A candidate has to read as Fresh; if none
// does, the result is empty and there is nothing to suggest.
QString GamesService::emptyFolderFor(int gameId, const QString &folder) const
{
    const QString path = folder.trimmed();
    QStringList candidates{Config::instance().defaultGameInstallDir(gameId)};
    if (!path.isEmpty())
        candidates.append(path + QLatin1Char('/') + gameFolderName(gameId));
    // Never a folder inside one that holds files of someone else: the game
    // would lie among them.
    const GameFolder chosen = GameFolder::at(gameId, path);
    // A folder with entries that is not this game's own is taken to hold somebody else's files.
    const bool holdsOthersFiles = chosen.hasEntries() && !chosen.isOwn();
    for (const QString &candidate : std::as_const(candidates)) {
        // The folder the player already chose is no suggestion. Both sides are normalised, so two
        // spellings of one folder count as the same.
        if (normalFolderPath(candidate) == normalFolderPath(path))
            continue;
        // The slash at the end keeps the test to real subfolders. If D:/Games holds other files,
        // D:/Games/Chess is skipped, while D:/Games2/Chess stays possible although its path also
        // begins with D:/Games.
        if (holdsOthersFiles &&
            normalFolderPath(candidate).startsWith(normalFolderPath(path) + QLatin1Char('/')))
            continue;
        if (GameFolder::at(gameId, candidate).entry() == GameFolder::Entry::Fresh)
            return candidate;
    }
    return {};
}

// A cheap filter ahead of localInstall(): the games folder is listed once, and games that cannot
// have anything on disk are dropped without opening a folder for each. It may let through a game
// that is not installed, but must not drop one that has files, so every condition for leaving a
// game out has to hold together. Without a games folder nothing is dropped.
QList<int> GamesService::withPossibleFolder(const QList<int> &gameIds) const
{
    const Config &config = Config::instance();
    const QString root = config.installPath();
    QSet<QString> present;
    if (!root.isEmpty()) {
        // Hidden and system entries are listed too, since a game's folder missing from this set
        // may be taken for absent.
        QDirIterator it(root,
                        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        while (it.hasNext())
            present.insert(it.nextFileInfo().fileName());
    }
    QList<int> candidates;
    for (int gameId : gameIds) {
        // A game in its default folder that the games folder lacks has
        // neither marker nor files.
        if (!root.isEmpty() && !config.hasGameInstallDir(gameId) &&
            config.unfinishedInstallDir(gameId).isEmpty() &&
            !present.contains(gameFolderName(gameId)) && !isUninstalling(gameId))
            continue;
        candidates.append(gameId);
    }
    return candidates;
}

QList<int> GamesService::installedAmong(const QList<int> &gameIds) const
{
    QList<int> installed;
    // Passing the filter does not mean installed; localInstall() decides, including its
    // corrections for work in progress.
    for (int gameId : withPossibleFolder(gameIds)) {
        if (localInstall(gameId).value(QStringLiteral("installed")).toBool())
            installed.append(gameId);
    }
    return installed;
}

QVariantMap GamesService::installStatesAmong(const QList<int> &gameIds) const
{
    QVariantMap states;
    for (int gameId : withPossibleFolder(gameIds)) {
        const QString state = localInstall(gameId).value(QStringLiteral("state")).toString();
        // A game without an entry in the result was either filtered out or has a state without a
        // name.
        if (!state.isEmpty())
            states.insert(QString::number(gameId), state);
    }
    return states;
}

// Returns the reason the game cannot start, in the player's words, or whatever
// RunningGames::launch() answers. The checks on the folder come first because they can say what to
// do next; the lock comes last and covers the start itself.
QString GamesService::launchGame(int gameId, const QString &executablePath)
{
    // Half of a game's files, or none of the files it needs yet.
    if (isUninstalling(gameId))
        return tr("The game is being uninstalled.");
    const GameFolder folder = GameFolder::of(gameId);
    if (folder.isLeftoversRemovalUnfinished())
        return tr("Removing the files of this game's unfinished installation did not finish. "
                  "Remove them, then install the game.");
    // These two states block the start. The others, an unfinished update among them, go on to
    // launch().
    switch (folder.state()) {
    case GameFolder::State::UninstallUnfinished:
        return tr("The uninstall of this game did not finish, so it cannot be played. Finish "
                  "the uninstall, then install the game again.");
    case GameFolder::State::InstallUnfinished:
        return tr("The installation of this game did not finish. Install it before you play.");
    default:
        break;
    }
    // A second start is told as such, whoever holds the lock meanwhile.
    if (m_running->isRunning(gameId))
        return RunningGames::alreadyRunningText();
    // Held while it starts: a launcher of the user in another session does
    // not start it too, nor take its files away meanwhile. Once it runs, the
    // record of running games speaks for it.
    GameFolder::Holder busy;
    // The lock is a local value, so it is let go when this method returns, after launch() has come
    // back. If it is not granted, busy tells whether another launcher holds it or work in this one
    // does.
    const auto lock = GameFolder::takeLock(gameId, GameFolder::Activity::Start, &busy);
    if (!lock)
        return busy.otherLauncher ? GameFolder::busyText(busy)
                                  : tr("The game's files are being installed, updated or "
                                       "checked. Wait until that has finished, then play.");
    return m_running->launch(gameId, executablePath);
}

// ---------------------------------------------------------------------------
// Removing and opening the install folder

QString GamesService::uninstallGame(int gameId, const QString &askedState,
                                    const QString &askedVersion)
{
    if (isUninstalling(gameId))
        return tr("The game is already being uninstalled.");
    if (m_filesInUse && m_filesInUse(gameId))
        return tr("The game's files are being installed, updated or checked. Cancel that or wait "
                  "until it has finished, then uninstall the game.");
    // What the player was shown when asked. It is compared with the folder below, so a yes given
    // for one state is not applied to another.
    const AskedGameState asked{askedState, askedVersion};
    // Clearing what a first installation left is announced to other launchers as removing files,
    // since the game was not installed; other states count as an uninstall.
    const auto activityFor = [](const QString &state) {
        return state == QLatin1String("installUnfinished") ||
                       state == QLatin1String("removeFilesUnfinished")
                   ? GameFolder::Activity::RemoveFiles
                   : GameFolder::Activity::Uninstall;
    };
    // Held until the folder is gone or the uninstall stops: no launcher of
    // the user puts files in, starts the game or removes it meanwhile.
    GameFolder::Holder busy;
    // The activity has to be named when the lock is taken, before the folder can be judged for
    // good, so it comes from the asked state or else from a first reading.
    std::shared_ptr<GameFolder::Lock> lock = GameFolder::takeLock(
        gameId,
        activityFor(asked.isSet() ? asked.state : AskedGameState::nameOf(GameFolder::of(gameId))),
        &busy);
    if (!lock)
        return busy.otherLauncher
                   ? GameFolder::busyText(busy)
                   : tr("The game's files are being installed, updated or checked. Cancel that "
                        "or wait until it has finished, then uninstall the game.");
    // Judged once the lock is held, so what was judged stays so: another
    // launcher may have finished, updated or removed the game since the
    // question was asked.
    const GameFolder folder = GameFolder::of(gameId);
    const QString path = folder.path();
    if (!asked.holds(folder)) {
        logInfo(QStringLiteral("Game %1: not uninstalled - asked on \"%2\" %3, it is \"%4\" %5 now")
                    .arg(gameId)
                    .arg(asked.state, asked.version, AskedGameState::nameOf(folder),
                         folder.markerVersion()));
        return AskedGameState::changedText(AskedGameState::Answer::Uninstall, folder);
    }
    // The activity was picked before the lock was held and may not fit the folder as it reads now;
    // other launchers show their player what the lock says.
    if (lock->activity() != activityFor(AskedGameState::nameOf(folder)))
        lock->setActivity(activityFor(AskedGameState::nameOf(folder)));
    // Also one the launcher in another session started (it let go of the
    // lock once the game ran).
    if (isGameRunning(gameId))
        return tr("The game is running. Close it before uninstalling it.");
    const GameFolder::Removal removal = folder.removal();
    switch (removal) {
    case GameFolder::Removal::Nothing:
        // There is nothing on disk, so no job is made: the stored folder is cleared, the server is
        // told, and the end is signalled before this method returns.
        forgetInstall(gameId, true);
        Q_EMIT uninstallEnded(gameId, QStringLiteral("removed"), QString());
        return {};
    case GameFolder::Removal::Refused:
        // A refusal deletes nothing. The two log lines tell a protected folder from one without an
        // install marker; the player gets the folder's own explanation.
        if (folder.isProtected())
            logError(QStringLiteral("Game %1: refusing to delete protected folder %2")
                         .arg(gameId)
                         .arg(path));
        else
            logError(QStringLiteral("Game %1: refusing to delete %2 - no install marker")
                         .arg(gameId)
                         .arg(path));
        return folder.removalRefusal();
    case GameFolder::Removal::Link:
    case GameFolder::Removal::WholeFolder:
    case GameFolder::Removal::ListedFiles:
        break;
    }

    GameUninstallJob::Options options;
    options.gameId = gameId;
    options.folder = path;
    // The job opens the folder and judges it anew: only this removal, and
    // only of the game's folder.
    options.expected = removal;
    // From here the job keeps the lock for as long as the deletion runs; the local pointer is
    // empty after the move.
    options.lock = std::move(lock);
    if (m_uninstallHook)
        options.beforeEach = [hook = m_uninstallHook, gameId](const QString &path) {
            hook(gameId, path);
        };
    auto *job = new GameUninstallJob(options, this);
    // Entered and connected before start(), so the game already counts as being uninstalled and
    // the end of the job cannot be missed.
    m_uninstalls.insert(gameId, job);
    connect(job, &Job::ended, this, [this, job] { onUninstallEnded(job); });
    logInfo(QStringLiteral("Game %1: uninstalling %2").arg(gameId).arg(path));
    job->start();
    Q_EMIT uninstallsChanged();
    return {};
}

QList<int> GamesService::uninstallingGameIds() const
{
    QList<int> ids = m_uninstalls.keys();
    // Sorted, so the ids come in ascending order whatever order the container gives them in.
    std::sort(ids.begin(), ids.end());
    return ids;
}

void GamesService::stopUninstalls()
{
    // abandon() only sets flags, so the container does not change during the loop. Each job leaves
    // it later through onUninstallEnded(), once its thread has stopped.
    for (GameUninstallJob *job : std::as_const(m_uninstalls)) {
        logInfo(QStringLiteral("Game %1: uninstall stopped by the sign-out").arg(job->gameId()));
        job->abandon();
    }
}

void GamesService::onUninstallEnded(GameUninstallJob *job)
{
    const int gameId = job->gameId();
    // Removes the entry only if it still belongs to this job, so a later job for the same game
    // would keep its own.
    if (m_uninstalls.value(gameId) == job)
        m_uninstalls.remove(gameId);
    // Deleted later, not at once: this runs inside the job's own signal, and removal below refers
    // to data in the job.
    job->deleteLater();
    const GameFilesRemoval &removal = job->removal();
    const QString folder = job->folder();
    switch (removal.outcome) {
    case GameFilesRemoval::Outcome::Removed:
        logInfo(QStringLiteral("Removed installed game files: ") + folder);
        // The server is told only if it knew of the installation and the account has not signed
        // out. For leftovers of a first installation wasInstalled() is false, so just the local
        // setting is cleared.
        forgetInstall(gameId, job->wasInstalled() && !job->isAbandoned());
        // What stayed is not the game's: the folder holds no installation.
        if (removal.leftSomething()) {
            logInfo(QStringLiteral("Game %1: %2 stays with what is not the game's")
                        .arg(gameId)
                        .arg(folder));
            GameFolder::noteLeftBehind(gameId, folder);
        }
        break;
    case GameFilesRemoval::Outcome::LinkRemoved:
        logInfo(QStringLiteral("Game %1: removed the link %2; the files in %3 where it led stay")
                    .arg(gameId)
                    .arg(folder, removal.linkTarget));
        // With the link gone the game's folder no longer leads anywhere, so the installation is
        // forgotten although the files stay.
        forgetInstall(gameId, job->wasInstalled() && !job->isAbandoned());
        break;
    // Unlike the two cases above, this one and those below do not call forgetInstall(): the stored
    // folder stays, so the game is still looked for there and the uninstall can be finished or
    // tried again.
    case GameFilesRemoval::Outcome::Stopped:
        logInfo(QStringLiteral("Game %1: the uninstall of %2 stopped after %3 entries; it is "
                               "marked to be finished")
                    .arg(gameId)
                    .arg(folder)
                    .arg(removal.removed));
        break;
    case GameFilesRemoval::Outcome::Refused:
        logError(QStringLiteral("Game %1: refusing to delete %2 as it reads when opened: %3")
                     .arg(gameId)
                     .arg(folder, removal.refusal));
        break;
    case GameFilesRemoval::Outcome::Failed:
    case GameFilesRemoval::Outcome::NotMarked:
        logError(QStringLiteral("Failed to remove installed game files: %1 (%2 left; %3: %4)")
                     .arg(folder)
                     .arg(removal.failed)
                     .arg(removal.failure.path, qt_error_string(removal.failure.code)));
        break;
    }
    // Sent after the job has left m_uninstalls, so a listener that asks for the running uninstalls
    // no longer finds this one.
    Q_EMIT uninstallsChanged();
    Q_EMIT uninstallEnded(gameId, job->outcomeName(), job->message());
}

void GamesService::forgetInstall(int gameId, bool tellServer)
{
    // Clearing the stored folder does not depend on the server; a failed request is reported by
    // setInstallStatus() through its own signal.
    Config::instance().setGameInstallDir(gameId, QString());
    if (tellServer)
        setInstallStatus(gameId, QString(), QString());
}

bool GamesService::openInstallFolder(int gameId) const
{
    const QString folder = GameFolder::locate(gameId);
    // A path that is missing or is a plain file gives false, and nothing is handed to the desktop
    // to open.
    if (!QFileInfo(folder).isDir())
        return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

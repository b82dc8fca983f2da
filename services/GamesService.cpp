#include "services/GamesService.h"

#include "core/Config.h"
#include "core/GamesFolder.h"
#include "core/Log.h"
#include "network/ApiClient.h"
#include "services/InstallMarker.h"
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
    const QJsonValue message = reply.value(QStringLiteral("message"));
    return message.isString() && !message.toString().isEmpty() ? message.toString() : fallback;
}

// "last_page" of the page counters, at the top or under "meta".
int lastPageOf(const QJsonObject &reply)
{
    if (reply.contains(QStringLiteral("last_page")))
        return reply.value(QStringLiteral("last_page")).toInt(1);
    return reply.value(QStringLiteral("meta"))
        .toObject()
        .value(QStringLiteral("last_page"))
        .toInt(1);
}

bool folderHasEntries(const QString &folder)
{
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    return it.hasNext();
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
    int generation = 0;
    QList<QJsonArray> pages;
    int outstanding = 0;
    bool failed = false;
};

GamesService::GamesService(QObject *parent)
    : QObject(parent)
    , m_running(new RunningGames(this))
    , m_servers(new GameServers(this))
{
    connect(m_running, &RunningGames::changed, this, &GamesService::runningGameChanged);
    connect(m_servers, &GameServers::listChanged, this, &GamesService::cacheChanged);
    connect(m_servers, &GameServers::loaded, this, &GamesService::serversLoaded);
    connect(m_servers, &GameServers::failed, this, &GamesService::serversFailed);
    connect(m_servers, &GameServers::pingsChanged, this, &GamesService::pingsChanged);
}

GamesService::~GamesService() = default;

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
    return running == 0 ? QString() : gameTitle(running);
}

QString GamesService::gameTitle(int gameId) const
{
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

qint64 GamesService::runningProcessId() const
{
    return m_running->processId(runningGameId());
}

// ---------------------------------------------------------------------------
// Library and install state

void GamesService::fetchLibrary()
{
    auto load = std::make_shared<LibraryLoad>();
    load->generation = ++m_libraryGeneration;
    requestLibraryPage(load, 1);
}

void GamesService::requestLibraryPage(const std::shared_ptr<LibraryLoad> &load, int page)
{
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
    if (!success) {
        load->failed = true;
        Q_EMIT error(replyMessage(reply, tr("Failed to load library")));
        return;
    }
    const QJsonArray data = reply.value(QStringLiteral("data")).toArray();
    if (page == 1) {
        int lastPage = std::max(1, lastPageOf(reply));
        if (lastPage > kMaxLibraryPages) {
            logWarning(QStringLiteral("Library: the server reports %1 pages; only the first %2 "
                                      "are loaded")
                           .arg(lastPage)
                           .arg(kMaxLibraryPages));
            lastPage = kMaxLibraryPages;
        }
        // An empty first page means there is nothing further to ask for.
        if (data.isEmpty())
            lastPage = 1;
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
            if (success)
                Q_EMIT manifestLoaded(gameId, reply);
            else
                Q_EMIT error(replyMessage(reply, tr("Failed to load manifest")));
        }));
}

void GamesService::setInstallStatus(int gameId, const QString &version, const QString &installPath)
{
    QJsonObject body;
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

QVariantMap GamesService::localInstall(int gameId) const
{
    const QString folder = Config::instance().gameInstallDir(gameId);
    QString version;
    const bool marked = readInstallMarker(folder, gameId, &version);
    // A folder the launcher is still filling (or was, when it stopped) holds
    // no installation until its marker is written.
    const bool installed = marked || (QFileInfo(folder).isDir() && folderHasEntries(folder) &&
                                      !hasInstallPending(folder));
    QString updatingTo;
    const bool unfinished =
        marked && hasInstallPending(folder) && readUnfinishedUpdate(folder, gameId, &updatingTo);
    return {{QStringLiteral("installed"), installed},
            {QStringLiteral("version"), marked ? version : QString()},
            {QStringLiteral("path"), folder},
            {QStringLiteral("legacy"), installed && !marked},
            {QStringLiteral("updateUnfinished"), unfinished},
            {QStringLiteral("updatingTo"), updatingTo}};
}

QList<int> GamesService::installedAmong(const QList<int> &gameIds) const
{
    const Config &config = Config::instance();
    const QString root = config.installPath();
    QSet<QString> present;
    if (!root.isEmpty()) {
        QDirIterator it(root,
                        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        while (it.hasNext())
            present.insert(it.nextFileInfo().fileName());
    }
    QList<int> installed;
    for (int gameId : gameIds) {
        // A game in its default folder that the games folder lacks has
        // neither marker nor files.
        if (!root.isEmpty() && !config.hasGameInstallDir(gameId) &&
            !present.contains(gameFolderName(gameId)))
            continue;
        if (localInstall(gameId).value(QStringLiteral("installed")).toBool())
            installed.append(gameId);
    }
    return installed;
}

// ---------------------------------------------------------------------------
// Removing and opening the install folder

QString GamesService::uninstallGame(int gameId)
{
    if (isGameRunning(gameId))
        return tr("The game is running. Close it before uninstalling it.");
    const QString folder = Config::instance().gameInstallDir(gameId);
    const QFileInfo info(folder);
    if (!info.exists() && !info.isSymLink())
        return {};
    const QString native = QDir::toNativeSeparators(folder);

    if (isProtectedFolder(folder)) {
        logError(QStringLiteral("Game %1: refusing to delete protected folder %2")
                     .arg(gameId)
                     .arg(folder));
        return tr("This folder is not deleted automatically: %1. Please remove the game files "
                  "yourself.")
            .arg(native);
    }
    if (!isOwnGameFolder(folder, gameId)) {
        logError(QStringLiteral("Game %1: refusing to delete %2 - no install marker")
                     .arg(gameId)
                     .arg(folder));
        return tr("The launcher cannot tell that %1 contains only this game, so it does not "
                  "delete it. Please remove the game files yourself.")
            .arg(native);
    }

    // Links are removed as links, never followed: when the game folder itself
    // is a link, only the link goes. What it leads to may be shared with
    // anything else, and the link can be changed between check and removal.
    const bool removed =
        info.isSymLink() ? QFile::remove(folder) : QDir(folder).removeRecursively();
    if (removed) {
        logInfo(QStringLiteral("Removed installed game files: ") + folder);
        return {};
    }
    logError(QStringLiteral("Failed to remove installed game files: ") + folder);
    return tr("Some files could not be deleted (is the game still running?): %1").arg(native);
}

bool GamesService::openInstallFolder(int gameId) const
{
    const QString folder = Config::instance().gameInstallDir(gameId);
    if (!QFileInfo(folder).isDir())
        return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

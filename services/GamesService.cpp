#include "services/GamesService.h"

#include "core/Config.h"
#include "core/Log.h"
#include "network/ApiClient.h"
#include "network/WebSocketClient.h"
#include "platform/ProcessWatch.h"
#include "services/InstallMarker.h"
#include "services/InstallSafety.h"
#include "services/PingProbe.h"
#include "services/ReplyGuard.h"

#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QProcess>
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
    , m_serverModel(new ServerListModel(this))
{
    m_runningGamePoll.setInterval(kRunningGamePollMs);
    connect(&m_runningGamePoll, &QTimer::timeout, this, &GamesService::pollRunningGame);
    m_ownClock.start();
}

GamesService::~GamesService() = default;

void GamesService::setWebSocketClient(WebSocketClient *client)
{
    m_webSocket = client;
    if (!client)
        return;
    connect(client, &WebSocketClient::authenticated, this, &GamesService::onTransportConnected);
}

void GamesService::setRunningGamePollInterval(int milliseconds)
{
    m_runningGamePoll.setInterval(milliseconds);
}

void GamesService::setPingAddressFilter(PingAddressFilter filter)
{
    m_pingFilter = std::move(filter);
}

void GamesService::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

QString GamesService::runningGameTitle() const
{
    if (m_runningGameId == 0)
        return {};
    for (const QJsonValue &value : m_library) {
        const QJsonObject game = value.toObject();
        if (game.value(QStringLiteral("id")).toInt() == m_runningGameId)
            return game.value(QStringLiteral("title")).toString();
    }
    return {};
}

qint64 GamesService::runningProcessId() const
{
    return m_runningProcess ? m_runningProcess->pid() : 0;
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
        Q_EMIT error(replyMessage(reply, QStringLiteral("Failed to load library")));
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
                Q_EMIT error(replyMessage(reply, QStringLiteral("Failed to load manifest")));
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
                    gameId, replyMessage(reply, QStringLiteral("Failed to update install status")));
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
    return {{QStringLiteral("installed"), installed},
            {QStringLiteral("version"), marked ? version : QString()},
            {QStringLiteral("path"), folder},
            {QStringLiteral("legacy"), installed && !marked}};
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
            !present.contains(QStringLiteral("game_") + QString::number(gameId)))
            continue;
        if (localInstall(gameId).value(QStringLiteral("installed")).toBool())
            installed.append(gameId);
    }
    return installed;
}

// ---------------------------------------------------------------------------
// Starting, following and stopping a game

QString GamesService::launchGame(int gameId, const QString &executablePath)
{
    // A second copy would fight the first over its files and its presence.
    if (isGameRunning(gameId))
        return tr("The game is already running.");
    const QString rel = executablePath.trimmed();
    if (rel.isEmpty())
        return QStringLiteral("No start file is configured for this game yet.");
    // Games ship their own start file under a fixed name pattern; anything
    // else in the record is refused before it touches the disk.
    if (!isSafeRelativePath(rel) || !rel.endsWith(QStringLiteral(".exe"), Qt::CaseInsensitive)) {
        logWarning(
            QStringLiteral("Game %1: start file rejected: %2").arg(gameId).arg(rel.left(200)));
        return QStringLiteral(
            "The start file of this game is not valid. Please report this to support.");
    }

    const QString folder = Config::instance().gameInstallDir(gameId);
    const QString exe = resolveStartFile(folder, rel);
    if (exe.isEmpty() || !QFileInfo(exe).isFile()) {
        return QStringLiteral("The game's start file was not found in %1. Use \"Verify files\" or "
                              "reinstall the game.")
            .arg(QDir::toNativeSeparators(folder));
    }

    // Downloaded files carry no permission to run; the start file gets it
    // here, after every path rule passed.
    QFile file(exe);
    const QFile::Permissions permissions = file.permissions();
    if (!(permissions & QFile::ExeOwner) && !file.setPermissions(permissions | QFile::ExeOwner))
        logWarning(QStringLiteral("Game %1: could not make the start file executable: %2")
                       .arg(gameId)
                       .arg(exe));

    qint64 pid = 0;
    if (!QProcess::startDetached(exe, {}, QFileInfo(exe).absolutePath(), &pid) || pid <= 0) {
        logError(QStringLiteral("Failed to launch game: ") + exe);
        return QStringLiteral("Could not start the game.");
    }

    logInfo(QStringLiteral("Launched game: ") + exe);
    m_runningGameId = gameId;
    m_runningProcess = std::make_shared<WatchedProcess>(pid);
    m_runningGamePoll.start();
    sendStatus(QStringLiteral("in_game"), gameId);
    Q_EMIT runningGameChanged();
    return {};
}

bool GamesService::isGameRunning(int gameId)
{
    if (gameId < 1 || gameId != m_runningGameId)
        return false;
    // A game that ended since the last poll counts as ended now.
    pollRunningGame();
    return gameId == m_runningGameId;
}

void GamesService::pollRunningGame()
{
    if (!m_runningProcess || m_runningProcess->pid() <= 0 || !m_runningProcess->isRunning())
        clearRunningGame();
}

void GamesService::clearRunningGame()
{
    m_runningGamePoll.stop();
    const int ended = m_runningGameId;
    m_runningGameId = 0;
    m_runningProcess.reset();
    if (ended < 1)
        return;
    logInfo(QStringLiteral("Game ended"));
    sendStatus(QStringLiteral("online"), 0);
    Q_EMIT runningGameChanged();
}

bool GamesService::stopRunningGame()
{
    if (!m_runningProcess || m_runningProcess->pid() <= 0)
        return false;

    const std::shared_ptr<WatchedProcess> process = m_runningProcess;
    switch (process->terminate()) {
    case WatchedProcess::SignalResult::Sent:
        logInfo(QStringLiteral("Running game terminated on request"));
        // A game that ignores the request is ended after the grace period;
        // the pinned process is never confused with a newer one.
        QTimer::singleShot(m_stopGraceMs, this, [process] {
            if (process->isRunning() && process->kill() == WatchedProcess::SignalResult::Sent)
                logWarning(QStringLiteral("Running game did not end in time and was killed"));
        });
        break;
    case WatchedProcess::SignalResult::Failed:
        logInfo(QStringLiteral("Could not terminate the running game"));
        break;
    case WatchedProcess::SignalResult::Gone:
        logWarning(QStringLiteral("Running game could not be opened for termination"));
        break;
    }
    clearRunningGame();
    return true;
}

void GamesService::onTransportConnected()
{
    if (m_runningGameId > 0 && m_webSocket)
        m_webSocket->sendStatusUpdate(QStringLiteral("in_game"), m_runningGameId);
}

void GamesService::sendStatus(const QString &status, int gameId)
{
    if (m_webSocket && m_webSocket->isConnected())
        m_webSocket->sendStatusUpdate(status, gameId);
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
        return QStringLiteral(
                   "This folder is not deleted automatically: %1. Please remove the game files "
                   "yourself.")
            .arg(native);
    }
    if (!isOwnGameFolder(folder, gameId)) {
        logError(QStringLiteral("Game %1: refusing to delete %2 - no install marker")
                     .arg(gameId)
                     .arg(folder));
        return QStringLiteral("The launcher cannot tell that %1 contains only this game, so it "
                              "does not delete it. Please remove the game files yourself.")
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
    return QStringLiteral("Some files could not be deleted (is the game still running?): %1")
        .arg(native);
}

bool GamesService::openInstallFolder(int gameId) const
{
    const QString folder = Config::instance().gameInstallDir(gameId);
    if (!QFileInfo(folder).isDir())
        return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

// ---------------------------------------------------------------------------
// Servers and pings

void GamesService::fetchServers()
{
    ApiClient::instance().get(
        QStringLiteral("/api/servers"),
        whileAlive(this, [this](bool success, const QJsonObject &reply) {
            if (!success) {
                Q_EMIT serversFailed(replyMessage(reply, QString()));
                return;
            }
            m_servers = reply.value(QStringLiteral("servers")).toArray();
            QVariantList choices;
            choices.reserve(m_servers.size());
            for (const QJsonValue &value : std::as_const(m_servers)) {
                const QJsonObject server = value.toObject();
                choices.append(QVariantMap{
                    {QStringLiteral("id"), server.value(QStringLiteral("id")).toVariant()},
                    {QStringLiteral("title"), server.value(QStringLiteral("title")).toString()},
                    {QStringLiteral("status"), server.value(QStringLiteral("status")).toString()}});
            }
            m_serverChoices = choices;
            m_serverModel->setServers(m_servers, m_pings);
            Q_EMIT cacheChanged();
            Q_EMIT serversLoaded(m_servers);
        }));
}

void GamesService::pingServers()
{
    const qint64 now = m_clock ? m_clock() : m_ownClock.elapsed();
    if (m_pingPassStarted && now - m_pingPassStartedAt < kPingPassIntervalMs)
        return;
    m_pingPassStarted = true;
    m_pingPassStartedAt = now;

    struct Named {
        QString id;
        quint16 port;
        bool tcp;
        QHostAddress address;
    };
    QList<Named> byAddress;
    for (const QJsonValue &value : std::as_const(m_servers)) {
        const QJsonObject server = value.toObject();
        const QJsonObject ping = server.value(QStringLiteral("ping")).toObject();
        const QString id = server.value(QStringLiteral("id")).toString();
        const QString host = ping.value(QStringLiteral("host")).toString();
        const int port = ping.value(QStringLiteral("port")).toInt();
        const bool tcp = ping.value(QStringLiteral("type")).toString() == QLatin1String("tcp");
        if (id.isEmpty() || host.isEmpty() || port < 1 || port > 65535 ||
            m_pingsInFlight.contains(id))
            continue;
        m_pingsInFlight.insert(id);
        // A look-up of an address would only ask the name service for its
        // name (a reverse query per server) and give back the address.
        const QHostAddress address(host);
        if (!address.isNull()) {
            byAddress.append({id, quint16(port), tcp, address});
            continue;
        }
        QHostInfo::lookupHost(host, this, [this, id, port, tcp](const QHostInfo &info) {
            onLookedUp(id, quint16(port), tcp, info.addresses());
        });
    }
    // After the loop: a result recorded at once must not let a second record
    // with the same id through.
    for (const Named &server : std::as_const(byAddress))
        onLookedUp(server.id, server.port, server.tcp, {server.address});
}

void GamesService::onLookedUp(const QString &id, quint16 port, bool tcp,
                              const QList<QHostAddress> &found)
{
    QHostAddress address;
    for (const QHostAddress &a : found) {
        if (a.protocol() == QAbstractSocket::IPv4Protocol) {
            address = a;
            break;
        }
    }
    if (address.isNull() && !found.isEmpty())
        address = found.first();

    const bool allowed =
        !address.isNull() && (m_pingFilter ? m_pingFilter(address) : isPingableAddress(address));
    if (!allowed) {
        storePing(id, -1);
        return;
    }
    m_probeQueue.enqueue(Probe{id, address, port, tcp});
    startQueuedProbes();
}

void GamesService::startQueuedProbes()
{
    while (m_probesRunning < kMaxProbesInFlight && !m_probeQueue.isEmpty()) {
        const Probe probe = m_probeQueue.dequeue();
        ++m_probesRunning;
        if (probe.tcp)
            pingTcp(probe.id, probe.address, probe.port);
        else
            pingUdp(probe.id, probe.address, probe.port);
    }
}

void GamesService::pingUdp(const QString &id, const QHostAddress &address, quint16 port)
{
    probeUdp(this, address, port, m_pingTimeoutMs, [this, id](int milliseconds) {
        --m_probesRunning;
        storePing(id, milliseconds);
        startQueuedProbes();
    });
}

void GamesService::pingTcp(const QString &id, const QHostAddress &address, quint16 port)
{
    probeTcp(this, address, port, m_pingTimeoutMs, [this, id](int milliseconds) {
        --m_probesRunning;
        storePing(id, milliseconds);
        startQueuedProbes();
    });
}

void GamesService::storePing(const QString &id, int milliseconds)
{
    m_pingsInFlight.remove(id);
    m_pings.insert(id, milliseconds);
    m_serverModel->setPing(id, milliseconds);
    // Results come in bursts; the views hear of each burst once.
    if (m_pingsChangePending)
        return;
    m_pingsChangePending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_pingsChangePending = false;
            Q_EMIT pingsChanged();
        },
        Qt::QueuedConnection);
}

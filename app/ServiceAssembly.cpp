#include "app/ServiceAssembly.h"

#include "core/Config.h"
#include "core/ContextProperties.h"
#include "core/Localization.h"
#include "core/Log.h"
#include "core/SafeUrl.h"
#include "messenger/MessengerWiring.h"
#include "network/ApiClient.h"
#include "network/SessionManager.h"
#include "services/PingProbe.h"
#include "updates/DownloadManager.h"
#include "updates/DownloadRules.h"

#include <QDateTime>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTimer>

bool ServiceAssembly::pointApiClient()
{
    ApiClient::instance().setBaseUrl(Config::instance().apiUrl());
    return true;
}

bool ServiceAssembly::shouldStartHidden(bool autostartFlag, bool autostartToTray,
                                        const std::function<bool()> &trayAvailable)
{
    if (!autostartFlag || !autostartToTray)
        return false;
    if (trayAvailable && !trayAvailable()) {
        logInfo(QStringLiteral("The desktop shows no tray icons - the window opens although "
                               "the launcher was started into the tray"));
        return false;
    }
    return true;
}

ServiceAssembly::ServiceAssembly(bool autostartFlag, std::function<bool()> trayAvailable)
{
    // Right after the last service exists.
    m_autostart.repairStaleEntry();

    Config &config = Config::instance();
    m_startHidden = shouldStartHidden(autostartFlag, config.autostartToTray(), trayAvailable);

    // Self-update timers.
    const QDateTime startedAt = QDateTime::currentDateTime();
    QTimer::singleShot(3000, &m_autoUpdater, [this, startedAt] {
        // Downloads a killed launcher left behind go first, so the folder
        // can go as well when nothing else is in it.
        for (const QString &name :
             removeDownloadLeftovers(DownloadManager::defaultDownloadFolder(), startedAt))
            logInfo(QStringLiteral("Removed a download left over from an earlier run: ") + name);
        m_autoUpdater.removeLeftoverInstallers();
    });
    if (config.value(QStringLiteral("auto_update"), true).toBool()) {
        QTimer::singleShot(2000, &m_autoUpdater, [this] { m_autoUpdater.checkAtStartup(); });
        m_autoUpdater.startPeriodicChecks(AutoUpdater::checkIntervalSeconds(
            config.value(QStringLiteral("auto_update_check_interval"), 3600)));
    }

    // Wiring, in the order of the wiring table.
    // Presence reaches the friends lists only by reloading them; a burst
    // of events shares one reload.
    QObject::connect(&m_webSocket, &WebSocketClient::friendStatusChanged, &m_friends,
                     &FriendsService::reloadForEvent);
    QObject::connect(&m_webSocket, &WebSocketClient::friendRequestReceived, &m_friends,
                     &FriendsService::reloadForEvent);
    QObject::connect(&m_webSocket, &WebSocketClient::friendAccepted, &m_friends,
                     &FriendsService::reloadForEvent);
    QObject::connect(&m_webSocket, &WebSocketClient::messageReceived, &m_friends,
                     &FriendsService::handleWsMessage);
    // A session the server ended lets go of the user in memory as a
    // sign-out does; only the sign-out removes what is kept on disk.
    const auto whenSignedOut = [this](auto *receiver, auto slot) {
        QObject::connect(&m_auth, &AuthService::logoutCompleted, receiver, slot);
        QObject::connect(&m_auth, &AuthService::sessionEnded, receiver, slot);
    };
    whenSignedOut(&m_friends, &FriendsService::clear);
    QObject::connect(&m_auth, &AuthService::loginSuccess, &m_categories,
                     [this] { m_categories.fetch(); });
    whenSignedOut(&m_categories, &CategoriesService::clear);
    m_games.setWebSocketClient(&m_webSocket);
    m_gameUpdater.setGamesService(&m_games);
    // Installs belong to the account: none goes on without its session.
    whenSignedOut(&m_gameUpdater, &GameUpdater::onSignedOut);
    // So are uninstalls: each stops where it is, marked to be finished.
    whenSignedOut(&m_games, &GamesService::stopUninstalls);
    QObject::connect(&m_auth, &AuthService::loginSuccess, &m_inbox, [this] { m_inbox.start(); });
    whenSignedOut(&m_inbox, &InboxService::stop);
    QObject::connect(&m_webSocket, &WebSocketClient::messageReceived, &m_inbox,
                     &InboxService::handleWsMessage);
    connectMessenger(m_messenger, m_auth, m_webSocket);
    // Unread counts cover the chats the friends list offers; the list
    // changes with every reload and at sign-out.
    m_messenger.setChatOpenable([this](int peer) { return m_friends.isFriend(peer); });
    QObject::connect(&m_friends, &FriendsService::presenceChanged, &m_messenger,
                     &MessengerService::chatOpenableChanged);
    // A message refused for a friendship that ended elsewhere: the list,
    // and with it the chat, follows.
    QObject::connect(&m_messenger, &MessengerService::friendshipRefused, &m_friends,
                     &FriendsService::reloadForEvent);
    whenSignedOut(&m_profile, &ProfileService::invalidateRequests);
    QObject::connect(&m_auth, &AuthService::loginSuccess, &m_progress,
                     [this] { m_progress.fetchProgress(); });
    whenSignedOut(&m_progress, &ProgressService::clear);
    // While the channel is down no presence event arrives: the friends
    // lists show presence as unknown until it is back and reloaded.
    QObject::connect(&m_webSocket, &WebSocketClient::connectionLost, &m_friends,
                     [this] { m_friends.setPresenceLive(false); });
    QObject::connect(&m_webSocket, &WebSocketClient::authenticated, &m_friends,
                     [this] { m_friends.setPresenceLive(true); });
    m_webSocket.followNetworkReachability();

    // Any request refused with 401 renews the tokens.
    QObject::connect(&ApiClient::instance(), &ApiClient::unauthorized, &m_auth,
                     &AuthService::refreshToken);

    // The demo's game servers answer on loopback, which the launcher never
    // pings otherwise; scripts/run asks for them with this variable.
    if (qEnvironmentVariable("QUARNS_DEMO_LOOPBACK_PINGS") == QLatin1String("1")) {
        m_games.setPingAddressFilter([](const QHostAddress &address) {
            return address.isLoopback() || isPingableAddress(address);
        });
        logWarning(QStringLiteral("Pings: loopback game servers are measured "
                                  "(QUARNS_DEMO_LOOPBACK_PINGS=1, for the demo only)"));
    }
}

ServiceAssembly::~ServiceAssembly() = default;

void ServiceAssembly::exposeTo(QQmlEngine &engine, SafeUrl *safeUrl, Localization *localization)
{
    if (localization) {
        localization->setEngine(&engine);
        localization->loadFromConfig();
    }
    const auto object = [](QObject *o) { return QVariant::fromValue(o); };
    const QHash<QString, QVariant> values{
        {QStringLiteral("sessionManager"), object(&SessionManager::instance())},
        {QStringLiteral("apiClient"), object(&ApiClient::instance())},
        {QStringLiteral("appConfig"), object(&Config::instance())},
        {QStringLiteral("wsClient"), object(&m_webSocket)},
        {QStringLiteral("authService"), object(&m_auth)},
        {QStringLiteral("friendsService"), object(&m_friends)},
        {QStringLiteral("categoriesService"), object(&m_categories)},
        {QStringLiteral("gamesService"), object(&m_games)},
        {QStringLiteral("gameUpdater"), object(&m_gameUpdater)},
        {QStringLiteral("newsService"), object(&m_news)},
        {QStringLiteral("autoUpdater"), object(&m_autoUpdater)},
        {QStringLiteral("autostart"), object(&m_autostart)},
        {QStringLiteral("supportService"), object(&m_support)},
        {QStringLiteral("inboxService"), object(&m_inbox)},
        {QStringLiteral("messengerService"), object(&m_messenger)},
        {QStringLiteral("profileService"), object(&m_profile)},
        {QStringLiteral("progressService"), object(&m_progress)},
        {QStringLiteral("safeUrl"), object(safeUrl)},
        {QStringLiteral("startHidden"), m_startHidden},
        {QStringLiteral("localization"), object(localization)},
    };
    QQmlContext *root = engine.rootContext();
    for (const QString &name : contextPropertyNames()) {
        Q_ASSERT(values.contains(name));
        root->setContextProperty(name, values.value(name));
    }
}

void ServiceAssembly::scheduleSessionRestore()
{
    // On the first turn of the event loop, after the root view exists.
    if (m_auth.hasStoredSession())
        QTimer::singleShot(0, &m_auth, [this] { m_auth.restoreSession(); });
}

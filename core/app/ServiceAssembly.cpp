/*
 * Builds the launcher's services as members of one object, connects them to each other and hands
 * them to QML. The constructor does all the wiring, so every connection stands before exposeTo
 * publishes the objects and before scheduleSessionRestore queues the restore of a saved session.
 * From then on the signals of m_auth start, load, stop or clear services at login and logout, and
 * web socket messages feed the friends and inbox services. QML receives plain pointers and takes
 * no ownership, so this object has to outlive the QML that uses it.
 */
#include "core/app/ServiceAssembly.h"

#include "core/Config.h"
#include "core/Localization.h"
#include "core/Log.h"
#include "core/SafeUrl.h"
#include "network/ApiClient.h"
#include "network/SessionManager.h"
#include "services/PingProbe.h"
#include "updates/DownloadManager.h"
#include "updates/DownloadRules.h"

#include <QDateTime>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTimer>

// Sets the base address on the shared ApiClient, so it must run before the first request that
// relies on it. The result is the constant true and says nothing about whether the address is
// usable.
bool ServiceAssembly::pointApiClient()
{
    ApiClient::instance().setBaseUrl(Config::instance().apiUrl());
    return true;
}

ServiceAssembly::ServiceAssembly(bool autostartFlag)
{
    // Right after the last service exists.
    m_autostart.repairStaleEntry();

    Config &config = Config::instance();
    // Both conditions are needed: a start by hand shows the window even when the tray option is
    // on.
    m_startHidden = autostartFlag && config.autostartToTray();

    // Self-update timers.
    const QDateTime startedAt = QDateTime::currentDateTime();
    // startedAt is captured by value at construction, not when the timer fires, so files from this
    // run's first three seconds can be told from older ones. With m_autoUpdater as context, the
    // timer dies with it and the lambda cannot run on a destroyed object.
    QTimer::singleShot(3000, &m_autoUpdater, [this, startedAt] {
        // Game files a killed launcher left behind go first, so the folder
        // can go as well when nothing else is in it.
        for (const QString &name :
             removeGameDownloadLeftovers(DownloadManager::defaultDownloadFolder(), startedAt))
            logInfo(QStringLiteral("Removed game download left over from an earlier run: ") + name);
        m_autoUpdater.removeLeftoverInstallers();
    });
    // A missing setting counts as on. Switching it off stops both the startup check and the
    // periodic ones, but not the cleanup above.
    if (config.value(QStringLiteral("auto_update"), true).toBool()) {
        QTimer::singleShot(2000, &m_autoUpdater, [this] { m_autoUpdater.checkAtStartup(); });
        m_autoUpdater.startPeriodicChecks(AutoUpdater::checkIntervalSeconds(
            config.value(QStringLiteral("auto_update_check_interval"), 3600)));
    }

    // Wiring, in the order of the wiring table.
    // Presence reaches the friends lists only by reloading them.
    const auto reloadFriends = [this] { m_friends.fetchFriends(); };
    // The lambda takes no parameters, so whatever the signal carries is dropped and the whole list
    // is fetched again.
    QObject::connect(&m_webSocket, &WebSocketClient::friendStatusChanged, &m_friends,
                     reloadFriends);
    QObject::connect(&m_webSocket, &WebSocketClient::friendRequestReceived, &m_friends,
                     reloadFriends);
    QObject::connect(&m_webSocket, &WebSocketClient::friendAccepted, &m_friends, reloadFriends);
    // The inbox is connected to the same signal further down, so both services see every message
    // and each has to pick out its own.
    QObject::connect(&m_webSocket, &WebSocketClient::messageReceived, &m_friends,
                     &FriendsService::handleWsMessage);
    QObject::connect(&m_auth, &AuthService::logoutCompleted, &m_friends, &FriendsService::clear);
    QObject::connect(&m_auth, &AuthService::loginSuccess, &m_categories,
                     [this] { m_categories.fetch(); });
    QObject::connect(&m_auth, &AuthService::logoutCompleted, &m_categories,
                     &CategoriesService::clear);
    m_games.setWebSocketClient(&m_webSocket);
    QObject::connect(&m_auth, &AuthService::loginSuccess, &m_inbox, [this] { m_inbox.start(); });
    QObject::connect(&m_auth, &AuthService::logoutCompleted, &m_inbox, &InboxService::stop);
    QObject::connect(&m_webSocket, &WebSocketClient::messageReceived, &m_inbox,
                     &InboxService::handleWsMessage);
    QObject::connect(&m_auth, &AuthService::logoutCompleted, &m_profile,
                     &ProfileService::invalidateRequests);
    QObject::connect(&m_auth, &AuthService::loginSuccess, &m_progress,
                     [this] { m_progress.fetchProgress(); });
    QObject::connect(&m_auth, &AuthService::logoutCompleted, &m_progress, &ProgressService::clear);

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
    // These names are the interface to the QML files; renaming one here breaks each binding that
    // uses it.
    QQmlContext *root = engine.rootContext();
    root->setContextProperty(QStringLiteral("sessionManager"), &SessionManager::instance());
    root->setContextProperty(QStringLiteral("apiClient"), &ApiClient::instance());
    root->setContextProperty(QStringLiteral("appConfig"), &Config::instance());
    root->setContextProperty(QStringLiteral("wsClient"), &m_webSocket);
    root->setContextProperty(QStringLiteral("authService"), &m_auth);
    root->setContextProperty(QStringLiteral("friendsService"), &m_friends);
    root->setContextProperty(QStringLiteral("categoriesService"), &m_categories);
    root->setContextProperty(QStringLiteral("gamesService"), &m_games);
    root->setContextProperty(QStringLiteral("gameUpdater"), &m_gameUpdater);
    root->setContextProperty(QStringLiteral("newsService"), &m_news);
    root->setContextProperty(QStringLiteral("autoUpdater"), &m_autoUpdater);
    root->setContextProperty(QStringLiteral("autostart"), &m_autostart);
    root->setContextProperty(QStringLiteral("supportService"), &m_support);
    root->setContextProperty(QStringLiteral("inboxService"), &m_inbox);
    root->setContextProperty(QStringLiteral("profileService"), &m_profile);
    root->setContextProperty(QStringLiteral("progressService"), &m_progress);
    if (safeUrl)
        root->setContextProperty(QStringLiteral("safeUrl"), safeUrl);
    // Passed as a plain value, so QML sees the state fixed in the constructor.
    root->setContextProperty(QStringLiteral("startHidden"), m_startHidden);
    if (localization)
        root->setContextProperty(QStringLiteral("localization"), localization);
}

// Without a stored session nothing is queued.
void ServiceAssembly::scheduleSessionRestore()
{
    // On the first turn of the event loop, after the root view exists.
    if (m_auth.hasStoredSession())
        QTimer::singleShot(0, &m_auth, [this] { m_auth.restoreSession(); });
}

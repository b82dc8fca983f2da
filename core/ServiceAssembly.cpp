#include "core/ServiceAssembly.h"

#include "core/Config.h"
#include "core/Log.h"
#include "services/PingProbe.h"

#include <QQmlApplicationEngine>
#include <QQmlContext>

ServiceAssembly::ServiceAssembly(bool autostartFlag)
{
    Config &config = Config::instance();
    m_startHidden = autostartFlag && config.autostartToTray();

    // Wiring, in the order of the wiring table.
    m_games.setWebSocketClient(&m_webSocket);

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

void ServiceAssembly::exposeTo(QQmlApplicationEngine &engine)
{
    QQmlContext *root = engine.rootContext();
    root->setContextProperty(QStringLiteral("appConfig"), &Config::instance());
    root->setContextProperty(QStringLiteral("categoriesService"), &m_categories);
    root->setContextProperty(QStringLiteral("gamesService"), &m_games);
    root->setContextProperty(QStringLiteral("newsService"), &m_news);
    root->setContextProperty(QStringLiteral("startHidden"), m_startHidden);
}

void ServiceAssembly::scheduleSessionRestore() {}

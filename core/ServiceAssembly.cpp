#include "core/ServiceAssembly.h"

#include "core/Config.h"

#include <QQmlApplicationEngine>
#include <QQmlContext>

ServiceAssembly::ServiceAssembly(bool autostartFlag)
{
    Config &config = Config::instance();
    m_startHidden = autostartFlag && config.autostartToTray();
}

ServiceAssembly::~ServiceAssembly() = default;

void ServiceAssembly::exposeTo(QQmlApplicationEngine &engine)
{
    QQmlContext *root = engine.rootContext();
    root->setContextProperty(QStringLiteral("appConfig"), &Config::instance());
    root->setContextProperty(QStringLiteral("startHidden"), m_startHidden);
}

void ServiceAssembly::scheduleSessionRestore()
{
}

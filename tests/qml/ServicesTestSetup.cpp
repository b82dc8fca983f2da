/*
 * Builds what a whole QML test run shares, hands it to each test file's engine and takes it down
 * at the end. prepareApplication() goes from the devserver fixture through the services to the
 * control that drives the fixture. prepareEngine() then only publishes the existing objects as
 * context properties, so state left by one test file is still there for the next.
 */
#include "tests/qml/ServicesTestSetup.h"

#include "DevServerFixture.h"
#include "tests/qml/DevServerTestControl.h"

#include "app/ServiceAssembly.h"
#include "core/Config.h"
#include "core/Localization.h"
#include "core/SafeUrl.h"
#include "updates/AutoUpdater.h"

#include <QQmlContext>
#include <QQmlEngine>

ServicesTestSetup::ServicesTestSetup(const QString &controlName, DevServer::Options serverOptions)
    : m_controlName(controlName)
    , m_serverOptions(serverOptions)
{
}

ServicesTestSetup::~ServicesTestSetup() = default;

void ServicesTestSetup::prepareApplication()
{
    m_fixture = std::make_unique<DevServerFixture>(m_serverOptions);
    // No launcher update check of its own at start; tests ask for them.
    Config::instance().setAutoUpdate(false);
    // The last point at which a subclass can change the configuration before the services are
    // constructed.
    beforeServices();
    buildServices();
    m_safeUrl = std::make_unique<SafeUrl>();
    m_control = makeControl(*m_fixture);
}

void ServicesTestSetup::buildServices()
{
    m_assembly = std::make_unique<ServiceAssembly>(false);
    m_localization = std::make_unique<Localization>();
}

void ServicesTestSetup::exposeServices(QQmlEngine &engine)
{
    m_assembly->exposeTo(engine, m_safeUrl.get(), m_localization.get());
}

std::unique_ptr<DevServerTestControl> ServicesTestSetup::makeControl(DevServerFixture &fixture)
{
    return std::make_unique<DevServerTestControl>(fixture);
}

void ServicesTestSetup::prepareEngine(QQmlEngine &engine)
{
    // Must come before the lookup below, which finds the updater by its context property. A runner
    // that exposes no "autoUpdater" gets a null cast and skips the step.
    exposeServices(engine);
    engine.rootContext()->setContextProperty(m_controlName, m_control.get());
    // Installing an update ends the launcher; here it ends nothing.
    if (auto *updater =
            qobject_cast<AutoUpdater *>(engine.rootContext()
                                            ->contextProperty(QStringLiteral("autoUpdater"))
                                            .value<QObject *>()))
        updater->setQuitAction([] {});
}

void ServicesTestSetup::cleanUp()
{
    // The control holds a reference to the fixture, so it goes first and the fixture last.
    m_control.reset();
    m_localization.reset();
    m_safeUrl.reset();
    m_assembly.reset();
    m_fixture.reset();
}

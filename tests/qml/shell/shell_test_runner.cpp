#include "DevServerFixture.h"
#include "SchemeHandlers.h"
#include "tests/qml/QmlTestMain.h"
#include "tests/qml/shell/ShellTestControl.h"

#include "core/app/ServiceAssembly.h"
#include "core/Config.h"
#include "core/Localization.h"
#include "core/SafeUrl.h"
#include "updates/AutoUpdater.h"

#include <QQmlContext>
#include <QQmlEngine>

#include <memory>

// The shell's QML tests run against the real services, assembled as in the
// launcher and pointed at an in-process devserver, plus `dev` to drive it.
// Every test file shares the one set of services.
class ShellTestSetup : public QmlTestSetup {
protected:
    void prepareApplication() override
    {
        m_dev = std::make_unique<DevServerFixture>();
        // No update check of its own at start; the tests offer updates.
        Config::instance().setAutoUpdate(false);
        m_assembly = std::make_unique<ServiceAssembly>(false);
        m_safeUrl = std::make_unique<SafeUrl>();
        m_localization = std::make_unique<Localization>();
        m_control = std::make_unique<ShellTestControl>(m_dev->server());
        // Connect links open only for schemes a program is registered for.
        for (const char *scheme : {"steam", "ts3server", "fivem"})
            SchemeHandlers::registerHandler(QString::fromLatin1(scheme));
    }

    void prepareEngine(QQmlEngine &engine) override
    {
        m_assembly->exposeTo(engine, m_safeUrl.get(), m_localization.get());
        engine.rootContext()->setContextProperty(QStringLiteral("dev"), m_control.get());
        // Installing an update ends the launcher; here it ends nothing.
        if (auto *updater = qobject_cast<AutoUpdater *>(
                engine.rootContext()->contextProperty("autoUpdater").value<QObject *>()))
            updater->setQuitAction([] {});
    }

    void cleanUp() override
    {
        m_control.reset();
        m_localization.reset();
        m_safeUrl.reset();
        m_assembly.reset();
        m_dev.reset();
    }

private:
    std::unique_ptr<DevServerFixture> m_dev;
    std::unique_ptr<ServiceAssembly> m_assembly;
    std::unique_ptr<SafeUrl> m_safeUrl;
    std::unique_ptr<Localization> m_localization;
    std::unique_ptr<ShellTestControl> m_control;
};

QUARNS_QML_TEST_MAIN(shell, ShellTestSetup)

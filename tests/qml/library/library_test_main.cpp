#include "DevServerFixture.h"
#include "tests/qml/library/LibraryTestControl.h"
#include "tests/qml/QmlTestMain.h"

#include "core/app/ServiceAssembly.h"
#include "core/Config.h"
#include "core/Localization.h"
#include "core/SafeUrl.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QTemporaryDir>

#include <memory>

// The library's QML tests run against the real services, assembled as in
// the launcher, a signed-in user of an in-process devserver with its demo
// games, and a temporary games folder. `dev` drives the devserver. Every
// test file shares the one set of services.
class LibraryTestSetup : public QmlTestSetup {
protected:
    void prepareApplication() override
    {
        m_dev = std::make_unique<DevServerFixture>(DevServer::Options{true});
        const DevUser user = m_dev->signInNewUser();
        m_games = std::make_unique<QTemporaryDir>();
        Config::instance().setAutoUpdate(false);
        Config::instance().setInstallPath(m_games->path());
        m_assembly = std::make_unique<ServiceAssembly>(false);
        m_safeUrl = std::make_unique<SafeUrl>();
        m_localization = std::make_unique<Localization>();
        m_control = std::make_unique<LibraryTestControl>(m_dev->server(), user.id);
    }

    void prepareEngine(QQmlEngine &engine) override
    {
        m_assembly->exposeTo(engine, m_safeUrl.get(), m_localization.get());
        engine.rootContext()->setContextProperty(QStringLiteral("dev"), m_control.get());
        engine.rootContext()->setContextProperty(QStringLiteral("gamesFolder"), m_games->path());
    }

    void cleanUp() override
    {
        m_control.reset();
        m_localization.reset();
        m_safeUrl.reset();
        m_assembly.reset();
        m_games.reset();
        m_dev.reset();
    }

private:
    std::unique_ptr<DevServerFixture> m_dev;
    std::unique_ptr<QTemporaryDir> m_games;
    std::unique_ptr<ServiceAssembly> m_assembly;
    std::unique_ptr<SafeUrl> m_safeUrl;
    std::unique_ptr<Localization> m_localization;
    std::unique_ptr<LibraryTestControl> m_control;
};

QUARNS_QML_TEST_MAIN(library, LibraryTestSetup)

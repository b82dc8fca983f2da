#include "DevServerFixture.h"
#include "tests/qml/library/LibraryTestControl.h"
#include "tests/qml/QmlTestMain.h"
#include "tests/qml/ServicesTestSetup.h"

#include "core/Config.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QTemporaryDir>

#include <memory>

// The library's QML tests run against the real services, assembled as in
// the launcher, a signed-in user of an in-process devserver with its demo
// games, and a temporary games folder (`gamesFolder`). `dev` drives the
// devserver. Every test file shares the one set of services.
class LibraryTestSetup : public ServicesTestSetup {
public:
    LibraryTestSetup()
        : ServicesTestSetup(QStringLiteral("dev"), DevServer::Options{true})
    {
    }

protected:
    void beforeServices() override
    {
        m_userId = fixture().signInNewUser().id;
        m_games = std::make_unique<QTemporaryDir>();
        Config::instance().setInstallPath(m_games->path());
    }

    std::unique_ptr<DevServerTestControl> makeControl(DevServerFixture &fixture) override
    {
        return std::make_unique<LibraryTestControl>(fixture, m_userId);
    }

    void prepareEngine(QQmlEngine &engine) override
    {
        ServicesTestSetup::prepareEngine(engine);
        engine.rootContext()->setContextProperty(QStringLiteral("gamesFolder"), m_games->path());
    }

    void cleanUp() override
    {
        ServicesTestSetup::cleanUp();
        m_games.reset();
    }

private:
    int m_userId = 0;
    std::unique_ptr<QTemporaryDir> m_games;
};

QUARNS_QML_TEST_MAIN(library, LibraryTestSetup)

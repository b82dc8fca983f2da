#include "core/Config.h"
#include "devserver/FilesArea.h"
#include "DevServerFixture.h"
#include "SchemeHandlers.h"
#include "tests/qml/QmlTestMain.h"
#include "tests/qml/ServicesTestSetup.h"
#include "tests/qml/shell/ShellTestControl.h"

// The main window, its bars, menus and prompts against the real services and
// an in-process devserver, driven through `dev`. Every test file shares the
// one set of services.
class ShellTestSetup : public ServicesTestSetup {
protected:
    void prepareApplication() override
    {
        ServicesTestSetup::prepareApplication();
        // Connect links open only for schemes a program is registered for.
        for (const char *scheme : {"steam", "ts3server", "fivem"})
            SchemeHandlers::registerHandler(QString::fromLatin1(scheme));
    }

    // The release notes come from the devserver (none until a test sets
    // them), never from the maker's download host.
    void beforeServices() override
    {
        ServicesTestSetup::beforeServices();
        qputenv("QUARNS_CHANGELOG_URL",
                fixture().server().area<FilesArea>()->releaseNotesUrl().toUtf8());
        Config::instance().load(QStringLiteral(":/config/launcher_config.json"));
    }

    std::unique_ptr<DevServerTestControl> makeControl(DevServerFixture &fixture) override
    {
        return std::make_unique<ShellTestControl>(fixture);
    }
};

QUARNS_QML_TEST_MAIN(shell, ShellTestSetup)

#include "tests/qml/friends/FriendsTestControl.h"
#include "tests/qml/QmlTestMain.h"
#include "tests/qml/ServicesTestSetup.h"

// The friends page, its rows, menu, dialogs and the profile card against the
// real friends, games and messenger services and an in-process devserver,
// driven through `dev`. Every test file shares the one set of services.
class FriendsTestSetup : public ServicesTestSetup {
protected:
    std::unique_ptr<DevServerTestControl> makeControl(DevServerFixture &fixture) override
    {
        return std::make_unique<FriendsTestControl>(fixture);
    }
};

QUARNS_QML_TEST_MAIN(friends, FriendsTestSetup)

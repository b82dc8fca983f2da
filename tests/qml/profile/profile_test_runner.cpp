#include "tests/qml/profile/ProfileTestControl.h"
#include "tests/qml/QmlTestMain.h"
#include "tests/qml/ServicesTestSetup.h"

// The profile page and its pickers against the real profile, progress,
// friends and inbox services and an in-process devserver, driven through
// `dev`. Every test file shares the one set of services.
class ProfileTestSetup : public ServicesTestSetup {
protected:
    std::unique_ptr<DevServerTestControl> makeControl(DevServerFixture &fixture) override
    {
        return std::make_unique<ProfileTestControl>(fixture);
    }
};

QUARNS_QML_TEST_MAIN(profile, ProfileTestSetup)

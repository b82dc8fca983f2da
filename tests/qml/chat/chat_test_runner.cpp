#include "ChatTestControl.h"
#include "tests/qml/QmlTestMain.h"
#include "tests/qml/ServicesTestSetup.h"

// The chat view against the real friends and messenger services and an
// in-process devserver; the peer is a second launcher's messenger in a
// process of its own. Every test file shares the one set of services.
class ChatTestSetup : public ServicesTestSetup {
public:
    ChatTestSetup()
        : ServicesTestSetup(QStringLiteral("chatTest"))
    {
    }

protected:
    std::unique_ptr<DevServerTestControl> makeControl(DevServerFixture &fixture) override
    {
        return std::make_unique<ChatTestControl>(fixture);
    }
};

QUARNS_QML_TEST_MAIN(chat, ChatTestSetup)

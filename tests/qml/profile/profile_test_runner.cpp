#include "DevServerFixture.h"
#include "tests/qml/profile/ProfileTestControl.h"
#include "tests/qml/QmlTestMain.h"

#include "core/app/ServiceAssembly.h"
#include "core/Localization.h"
#include "core/SafeUrl.h"

#include <QQmlContext>
#include <QQmlEngine>

#include <memory>

// The profile views' QML tests run against the real services, assembled as
// in the launcher and pointed at an in-process devserver, plus `dev` to
// drive it. Every test file shares the one set of services.
class ProfileTestSetup : public QmlTestSetup {
protected:
    void prepareApplication() override
    {
        m_dev = std::make_unique<DevServerFixture>();
        m_assembly = std::make_unique<ServiceAssembly>(false);
        m_safeUrl = std::make_unique<SafeUrl>();
        m_localization = std::make_unique<Localization>();
        m_control = std::make_unique<ProfileTestControl>(*m_dev);
    }

    void prepareEngine(QQmlEngine &engine) override
    {
        m_assembly->exposeTo(engine, m_safeUrl.get(), m_localization.get());
        engine.rootContext()->setContextProperty(QStringLiteral("dev"), m_control.get());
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
    std::unique_ptr<ProfileTestControl> m_control;
};

QUARNS_QML_TEST_MAIN(profile, ProfileTestSetup)

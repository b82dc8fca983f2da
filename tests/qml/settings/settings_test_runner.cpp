#include "RecordingProcessStart.h"
#include "tests/qml/QmlTestMain.h"
#include "tests/qml/ServicesTestSetup.h"
#include "tests/qml/settings/SettingsTestControl.h"

#include <QQmlEngine>

#include <memory>

// The settings window's views against the real services, assembled as in
// the launcher and pointed at an in-process devserver, driven through
// `settingsTest`. Programs the views start are recorded, never run. Every
// test file shares the one set of services.
class SettingsTestSetup : public ServicesTestSetup {
public:
    SettingsTestSetup()
        : ServicesTestSetup(QStringLiteral("settingsTest"))
    {
    }

protected:
    void beforeServices() override { m_starts = std::make_unique<RecordingProcessStart>(true); }

    std::unique_ptr<DevServerTestControl> makeControl(DevServerFixture &fixture) override
    {
        return std::make_unique<SettingsTestControl>(fixture, *m_starts);
    }

    void prepareEngine(QQmlEngine &engine) override
    {
        ServicesTestSetup::prepareEngine(engine);
        settingsControl().setEngine(&engine);
    }

    void cleanUp() override
    {
        settingsControl().setRepairToolPresent(false);
        settingsControl().setInstalled(false);
        settingsControl().unblockAutostartFolder();
        settingsControl().unblockConfigFile();
        ServicesTestSetup::cleanUp();
        m_starts.reset();
    }

private:
    SettingsTestControl &settingsControl() const
    {
        return static_cast<SettingsTestControl &>(control());
    }

    std::unique_ptr<RecordingProcessStart> m_starts;
};

QUARNS_QML_TEST_MAIN(settings, SettingsTestSetup)

#pragma once

#include "tests/qml/QmlTestSetup.h"

#include "devserver/DevServer.h"

#include <QString>

#include <memory>

class DevServerFixture;
class DevServerTestControl;
class Localization;
class SafeUrl;
class ServiceAssembly;

// The set-up of a QML test runner whose views use the launcher's real
// services: an in-process devserver (DevServerFixture, by default without
// demo data), the services assembled as in the launcher and pointed at it,
// the link gate and the language, and a DevServerTestControl as the context
// property named by the constructor. Every test file of the run shares them;
// each file's engine gets the same context properties.
//
//     class FriendsTestSetup : public ServicesTestSetup {
//     protected:
//         std::unique_ptr<DevServerTestControl> makeControl(DevServerFixture &f) override
//         {
//             return std::make_unique<FriendsTestControl>(f);  // extra Q_INVOKABLEs
//         }
//     };
//     QUARNS_QML_TEST_MAIN(friends, FriendsTestSetup)
//
// A subclass that overrides prepareApplication(), prepareEngine() or
// cleanUp() calls the base version (first for the two prepare hooks, last
// for cleanUp). A runner whose views need only a few services builds and
// exposes those itself (buildServices(), exposeServices()) and destroys them
// in cleanUp() before calling the base version.
class ServicesTestSetup : public QmlTestSetup {
public:
    explicit ServicesTestSetup(const QString &controlName = QStringLiteral("dev"),
                               DevServer::Options serverOptions = DevServer::Options{false});
    ~ServicesTestSetup() override;

protected:
    void prepareApplication() override;
    void prepareEngine(QQmlEngine &engine) override;
    void cleanUp() override;

    // Runs before the services are built (configuration they read at start).
    virtual void beforeServices() {}
    // Builds the services (by default all of the launcher's, assembled as in
    // main, and the language) and sets their context properties on each
    // engine. The link gate is always the base's, safeUrl().
    virtual void buildServices();
    virtual void exposeServices(QQmlEngine &engine);
    // The control object; a subclass returns its own kind.
    virtual std::unique_ptr<DevServerTestControl> makeControl(DevServerFixture &fixture);

    DevServerFixture &fixture() const { return *m_fixture; }
    DevServerTestControl &control() const { return *m_control; }
    SafeUrl *safeUrl() const { return m_safeUrl.get(); }

private:
    QString m_controlName;
    DevServer::Options m_serverOptions;
    std::unique_ptr<DevServerFixture> m_fixture;
    std::unique_ptr<ServiceAssembly> m_assembly;
    std::unique_ptr<SafeUrl> m_safeUrl;
    std::unique_ptr<Localization> m_localization;
    std::unique_ptr<DevServerTestControl> m_control;
};

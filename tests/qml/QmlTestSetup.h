#pragma once

#include <QObject>

class QQmlEngine;
class QmlTestHelper;

// Prepares the QML engines of a Qt Quick Test run (see QmlTestMain.h).
//
// Qt Quick Test builds one fresh QQmlEngine per tst_*.qml file and calls
// qmlEngineAvailable() for each before the file is loaded. The setup gives
// every engine the import path of the statically linked module, so
// `import QuarnsLauncher` works, the context property `qmlTest`
// (QmlTestHelper: German catalogue, clipboard, artefact paths) and every
// context property of the launcher (contextPropertyNames()) as null until
// the runner sets it. Every file starts in English.
//
// A runner that needs more (real services against a DevServer, list models,
// any context property the views read) derives from this class, overrides
// prepareEngine() and passes the subclass to QUARNS_QML_TEST_MAIN:
//
//     class ShellTestSetup : public QmlTestSetup {
//     protected:
//         void prepareApplication() override
//         {
//             m_server = std::make_unique<DevServer>(DevServer::Options{false});
//             m_server->start();
//             ... point Config at m_server->apiUrl(), create the services ...
//         }
//         void prepareEngine(QQmlEngine &engine) override
//         {
//             engine.rootContext()->setContextProperty("authService", m_auth.get());
//         }
//         void cleanUp() override { m_auth.reset(); m_server.reset(); }
//     private:
//         std::unique_ptr<DevServer> m_server;
//         std::unique_ptr<AuthService> m_auth;
//     };
//     QUARNS_QML_TEST_MAIN(shell, ShellTestSetup)
//
// Objects handed to an engine must outlive it: keep them as members of the
// setup (they then live for the whole run and are shared by all files) or
// create them in prepareEngine() with the engine as their parent (a fresh set
// per file). Members are built before the application object exists, so
// anything that needs it belongs in prepareApplication() (or is held by a
// std::unique_ptr created there).
class QmlTestSetup : public QObject {
    Q_OBJECT

public:
    QmlTestSetup();
    ~QmlTestSetup() override;

    QmlTestHelper *helper() const { return m_helper; }

public Q_SLOTS:
    // Called by name by Qt Quick Test; subclasses override the hooks below.
    void applicationAvailable();
    void qmlEngineAvailable(QQmlEngine *engine);
    void cleanupTestCase();

protected:
    // Once, when the application object exists, before the first engine.
    virtual void prepareApplication() {}
    // For every test file's engine, after the import path and `qmlTest`.
    virtual void prepareEngine(QQmlEngine &engine) {}
    // Once, after the last test file.
    virtual void cleanUp() {}

private:
    QmlTestHelper *m_helper = nullptr;
};

/*
 * Builds the services through ServiceAssembly, exposes them to a QML engine and looks them up
 * there by their context-property names. The session tests emit loginSuccess and the
 * end-of-session signals by hand on authService, so they exercise the connections to the messenger
 * and not the login itself. The sign-out test calls logout() instead and records the requests that
 * reach the test server. The fixture has to exist and have a signed-in user before the assembly is
 * built, and a service can be looked up only after exposeTo().
 */
#include "DevServerFixture.h"
#include "ExposedObject.h"
#include "TestEnvironment.h"

#include "app/ServiceAssembly.h"
#include "core/ContextProperties.h"
#include "devserver/MessengerArea.h"
#include "messenger/MessengerCrypto.h"

#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QSignalSpy>

// The messenger as the assembly creates, wires and exposes it, and the one
// list of context-property names.
class TestMessengerWiring : public QObject {
    Q_OBJECT

    static MessengerService *messenger(QQmlApplicationEngine &engine)
    {
        return exposed<MessengerService>(engine, "messengerService");
    }

private Q_SLOTS:
    void everyNameIsSet()
    {
        // Declared before the engine, so it is destroyed after it: the QML context never outlives
        // the services it refers to.
        ServiceAssembly assembly(false);
        QQmlApplicationEngine engine;
        assembly.exposeTo(engine);
        QCOMPARE(contextPropertyNames().size(), 20);
        QStringList names = contextPropertyNames();
        // removeDuplicates() returns how many entries it dropped, so 0 means that no name is
        // listed twice. It edits the list in place, hence the copy.
        QCOMPARE(names.removeDuplicates(), 0);
        for (const QString &name : contextPropertyNames())
            QVERIFY2(engine.rootContext()->contextProperty(name).isValid(), qPrintable(name));
        QVERIFY(messenger(engine));
    }

    // Sign-in starts the messenger; the channel's messages reach it; the
    // end of the session stops it, also when the server ended it; only the
    // user's own sign-out removes the user's folder.
    void signInAndOut()
    {
        DevServerFixture dev;
        const DevUser user = dev.signInNewUser();
        ServiceAssembly assembly(false);
        QQmlApplicationEngine engine;
        assembly.exposeTo(engine);
        MessengerService *service = messenger(engine);
        QVERIFY(service);
        auto *auth = exposed<AuthService>(engine, "authService");
        auto *channel = exposed<WebSocketClient>(engine, "wsClient");

        Q_EMIT auth->loginSuccess(user.username, user.friendId);
        QTRY_VERIFY(service->loaded());
        Q_EMIT channel->messageReceived({{"type", "messenger_policy"}});
        // The total counts from the start of the fixture: one fetch belongs to the sign-in, the
        // pushed message adds the second.
        QTRY_COMPARE(dev->requestsTo("GET", "/api/messenger/policy").size(), 2);

        const QString folder = MessengerCrypto::storageRoot() + "/" + QString::number(user.id);
        QDir().mkpath(folder + "/chats");
        // The temporary QFile closes at the end of the statement and leaves an empty file, so a
        // chat file counts as history even without content.
        QFile(folder + "/chats/3.bin").open(QIODevice::WriteOnly);
        QVERIFY(service->hasLocalHistory());
        dev.signOut(); // the session ends: stopped, files kept
        QVERIFY(!service->loaded());
        QVERIFY(QDir(folder).exists());
        dev.signIn(user.id);
        Q_EMIT auth->loginSuccess(user.username, user.friendId);
        QTRY_VERIFY(service->loaded());
        dev.signOut();
        Q_EMIT auth->sessionEnded();
        QVERIFY(!service->loaded());
        QVERIFY(QDir(folder).exists());
        dev.signIn(user.id);
        // There is no wait for loaded() this time, so the sign-out below may arrive while the
        // messenger is still starting. The folder must go all the same.
        Q_EMIT auth->loginSuccess(user.username, user.friendId);
        QSignalSpy unread(service, &MessengerService::unreadChanged);
        Q_EMIT auth->logoutCompleted();
        QVERIFY(!QDir(folder).exists());
        QVERIFY(!unread.isEmpty());
        QVERIFY(!service->hasLocalHistory());
    }

    // The user's sign-out removes this computer's chat device on the
    // server before it ends the session, then the keys and the history.
    void signOutRemovesTheChatDevice()
    {
        DevServerFixture dev;
        const DevUser user = dev.signInNewUser();
        dev->area<MessengerArea>()->setAgeConfirmed(user.id, true);
        ServiceAssembly assembly(false);
        QQmlApplicationEngine engine;
        assembly.exposeTo(engine);
        MessengerService *service = messenger(engine);
        auto *auth = exposed<AuthService>(engine, "authService");
        Q_EMIT auth->loginSuccess(user.username, user.friendId);
        QTRY_VERIFY_WITH_TIMEOUT(service->transportReady(), 15000);
        // Read before the sign-out, because the expected DELETE path and the final look-up on the
        // server both need the id.
        const QString device = service->deviceId();
        QVERIFY(dev->area<MessengerArea>()->device(user.id, device));

        QStringList order;
        // Connected only after the messenger is ready, so requests made during sign-in stay out of
        // the list. Every DELETE is recorded, so an additional one would fail the comparison too.
        connect(&dev.server(), &DevServer::requestReceived, this,
                [&](const QByteArray &method, const QString &path) {
                    if (method == "DELETE" || path == "/api/auth/logout")
                        order.append(QString::fromLatin1(method) + " " + path);
                });
        QSignalSpy out(auth, &AuthService::logoutCompleted);
        auth->logout();
        // wait() sees only emissions made while it runs, so logout() must return before the
        // sign-out is complete.
        QVERIFY(out.wait(15000));
        QCOMPARE(order,
                 (QStringList{"DELETE /api/messenger/devices/" + device, "POST /api/auth/logout"}));
        QCOMPARE(dev->area<MessengerArea>()->device(user.id, device), nullptr);
        const QString folder = MessengerCrypto::storageRoot() + "/" + QString::number(user.id);
        QVERIFY(!QDir(folder).exists());
        QVERIFY(service->signOutError().isEmpty());
    }
};

QUARNS_TEST_MAIN(TestMessengerWiring)
#include "tst_messengerwiring.moc"

#include "messenger/MessengerWiring.h"

#include "messenger/MessengerService.h"
#include "network/AuthService.h"
#include "network/SessionManager.h"
#include "network/WebSocketClient.h"

void connectMessenger(MessengerService &messenger, AuthService &auth, WebSocketClient &webSocket)
{
    messenger.setWebSocket(&webSocket);
    QObject::connect(&auth, &AuthService::loginSuccess, &messenger, &MessengerService::start);
    // Only the user's own sign-out removes the chat keys and history; a
    // session the server ended stops the messenger like any end of the
    // session, and the same user's next sign-in finds the chats again.
    QObject::connect(&auth, &AuthService::logoutCompleted, &messenger,
                     &MessengerService::onSignedOut);
    // This computer's chat device goes at the sign-out, while the session
    // may still remove it.
    auth.setSignOutStep(
        [&messenger](std::function<void()> done) { messenger.prepareSignOut(std::move(done)); });
    QObject::connect(&SessionManager::instance(), &SessionManager::loginStateChanged, &messenger,
                     [&messenger] {
                         if (!SessionManager::instance().isLoggedIn())
                             messenger.stop();
                     });
    QObject::connect(&webSocket, &WebSocketClient::messageReceived, &messenger,
                     &MessengerService::handleWsMessage);
    QObject::connect(&webSocket, &WebSocketClient::authenticated, &messenger,
                     &MessengerService::onTransportConnected);
    // A server may repeat its authentication on one connection: only the
    // first after the channel was down counts as a new connection.
    QObject::connect(&webSocket, &WebSocketClient::connectionChanged, &messenger,
                     [&messenger, &webSocket] {
                         if (!webSocket.isConnected())
                             messenger.onTransportDown();
                     });
}

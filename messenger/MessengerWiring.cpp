#include "messenger/MessengerWiring.h"

#include "messenger/MessengerService.h"
#include "network/AuthService.h"
#include "network/SessionManager.h"
#include "network/WebSocketClient.h"

void connectMessenger(MessengerService &messenger, AuthService &auth, WebSocketClient &webSocket)
{
    messenger.setWebSocket(&webSocket);
    QObject::connect(&auth, &AuthService::loginSuccess, &messenger, &MessengerService::start);
    QObject::connect(&auth, &AuthService::logoutCompleted, &messenger,
                     &MessengerService::onSignedOut);
    QObject::connect(&SessionManager::instance(), &SessionManager::loginStateChanged, &messenger,
                     [&messenger] {
                         if (!SessionManager::instance().isLoggedIn())
                             messenger.stop();
                     });
    QObject::connect(&webSocket, &WebSocketClient::messageReceived, &messenger,
                     &MessengerService::handleWsMessage);
    QObject::connect(&webSocket, &WebSocketClient::authenticated, &messenger,
                     &MessengerService::onTransportConnected);
}

#pragma once

class AuthService;
class MessengerService;
class WebSocketClient;

// The messenger's rows of the launcher's wiring: sign-in starts it, sign-out
// removes the user's chat keys and history, the end of the session stops
// it, and the channel brings its messages and every (re)connection. Shared
// by the launcher's assembly and the test driver.
void connectMessenger(MessengerService &messenger, AuthService &auth, WebSocketClient &webSocket);

#pragma once

#include "devserver/DevServer.h"

#include <QString>

// A running in-process devserver with the launcher pointed at it, for service
// tests. Typical use, one fixture per test function:
//
//     DevServerFixture dev;                        // empty service, started
//     QVERIFY(dev.isRunning());
//     const DevUser user = dev.signInNewUser();    // tokens in SessionManager
//     ApiClient::instance().get("/api/...", ...);  // goes to dev.server()
//     dev.server().setOverride("GET", "/api/...", DevOverride{503, {}});
//
// While it lives:
// - ApiClient's base address is the server's API address;
// - the environment's QUARNS_API_URL / QUARNS_WS_URL name the server and
//   Config is reloaded, so Config::apiUrl()/wsUrl() point at it too (what
//   AuthService uses to connect the WebSocket channel);
// - signIn*() put a freshly issued token pair and the user's fields into
//   SessionManager directly, without the sign-in endpoints.
// On destruction the session is cleared, ApiClient's base address,
// transfer timeout and minimum pace are reset and the environment overrides are removed.
class DevServerFixture {
public:
    explicit DevServerFixture(DevServer::Options options = DevServer::Options{false});
    ~DevServerFixture();

    DevServerFixture(const DevServerFixture &) = delete;
    DevServerFixture &operator=(const DevServerFixture &) = delete;

    bool isRunning() const { return m_server.port() != 0; }
    DevServer &server() { return m_server; }
    DevServer *operator->() { return &m_server; }

    // Adds a devserver account and signs it in (see above). Defaults give a
    // unique e-mail address per call.
    DevUser signInNewUser(const QString &username = QStringLiteral("Player"),
                          const QString &friendId = {});
    // Signs an existing account in; returns the issued tokens.
    DevAccounts::Tokens signIn(int userId);
    // Clears SessionManager (no request is sent).
    void signOut();
    // Points ApiClient away from the server, at a loopback port nobody
    // listens on, so that every request is refused before it leaves (no
    // network at all); true points it back at the server.
    void setReachable(bool reachable);

private:
    DevServer m_server;
    int m_created = 0;
};

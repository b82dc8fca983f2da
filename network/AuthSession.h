#pragma once

#include "network/StoredSignIn.h"

#include <QJsonObject>
#include <QString>

#include <functional>

class WebSocketClient;

// What the parts of the sign-in share about the session they keep: its
// generation (a reply sent under an older one belongs to a replaced state
// and is dropped), whether a sign-out or a restore is outstanding, the
// stored sign-in and the WebSocket channel that follows the tokens. The
// tokens themselves live in SessionManager.
class AuthSession {
public:
    explicit AuthSession(WebSocketClient *channel);

    int generation() const { return m_generation; }
    // Starts a new generation and returns it.
    int advance() { return ++m_generation; }
    bool isCurrent(int generation) const { return generation == m_generation; }

    bool isLoggingOut() const { return m_loggingOut; }
    void setLoggingOut(bool on) { m_loggingOut = on; }
    bool isRestoreInProgress() const { return m_restoreInProgress; }
    void setRestoreInProgress(bool on) { m_restoreInProgress = on; }

    StoredSignIn &stored() { return m_stored; }
    const StoredSignIn &stored() const { return m_stored; }

    // The e-mail address of the account of the current or last session:
    // typed at its sign-in or kept with the stored sign-in. It outlives a
    // session the server ended, so the sign-in page can offer it again.
    QString accountEmail() const { return m_accountEmail; }
    // Kept with the stored sign-in from the next write of the tokens on.
    void setAccountEmail(const QString &email);
    // Runs whenever the account's e-mail address changes.
    void setAccountEmailListener(std::function<void()> listener)
    {
        m_emailListener = std::move(listener);
    }

    // The common end of every sign-in, confirmation and restore: a new
    // generation, the tokens held (and kept when remembered) and the
    // channel connected with the new access token.
    void applyTokens(const QString &access, const QString &refresh);
    // After a refresh: the renewed tokens held and kept, the channel revived
    // when it went down.
    void renewTokens(const QString &access, const QString &refresh);
    void closeChannel();
    // The channel closed and the session's tokens and user cleared.
    void letGo();

private:
    WebSocketClient *m_channel;
    StoredSignIn m_stored;
    QString m_accountEmail;
    std::function<void()> m_emailListener;
    int m_generation = 0;
    bool m_loggingOut = false;
    bool m_restoreInProgress = false;
};

// Small readers of the server's replies the parts share.
namespace AuthReply {
// 400, 401, 403 and 404 mean the server refused the token; anything else
// (0 for no answer, other 4xx, 5xx) is no verdict.
bool isRejection(const QJsonObject &failedReply);
QString accessToken(const QJsonObject &reply);
int status(const QJsonObject &reply);
// The reply's "message" when it has one, else the fallback.
QString messageOr(const QJsonObject &reply, const QString &fallback);
// Takes the user of a sign-in reply or a profile into SessionManager.
void takeUser(const QJsonObject &user);
} // namespace AuthReply

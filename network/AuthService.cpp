/*
 * Forwards the views' account calls to the parts that do the work, relays the parts' signals as
 * its own and carries out the two ways a session ends. Tokens from a sign-in and from a restore
 * both pass through applyTokens(), which hands them to the shared session and then plans the next
 * refresh. The sign-in state is driven mainly by this object's own signals. Both endings advance
 * the session's generation, by which replies still under way are recognised as late.
 */
#include "network/AuthService.h"

#include "core/Config.h"
#include "core/Log.h"
#include "core/StoredCredentials.h"
#include "network/ApiClient.h"
#include "network/SessionManager.h"
#include "network/SiteAddresses.h"
#include "network/WebSocketClient.h"

#include <QPointer>

namespace {

SessionManager &session()
{
    return SessionManager::instance();
}

} // namespace

// The sign-in, refresh and restore parts are built from m_session, so it must stay declared before
// them in the class: members are constructed in declaration order and destroyed in reverse. The
// listeners and connections are in place before expectRestore() reports the first event to the
// state.
AuthService::AuthService(WebSocketClient *webSocket, QObject *parent)
    : QObject(parent)
    , m_session(webSocket)
    , m_signIn(m_session)
    , m_refresh(m_session)
    , m_restore(m_session)
{
    m_session.setAccountEmailListener([this] { Q_EMIT accountEmailChanged(); });
    m_session.stored().setSaveStateListener([this] { Q_EMIT storedSignInChanged(); });
    connectParts();
    followOwnAnnouncements();
    expectRestore();
    // The channel may be null; its rejections then simply trigger no check of the session.
    if (webSocket)
        connect(webSocket, &WebSocketClient::authRejected, this,
                [this] { m_refresh.checkRejectedSession(); });
}

void AuthService::connectParts()
{
    // Success takes a detour through finishSignIn() instead of going straight to loginSuccess,
    // because the tokens must be applied before anyone hears of the sign-in.
    connect(&m_signIn, &SignIn::succeeded, this, &AuthService::finishSignIn);
    connect(&m_signIn, &SignIn::failed, this, &AuthService::loginFailed);
    connect(&m_signIn, &SignIn::challenged, this, &AuthService::loginChallenge);
    connect(&m_signIn, &SignIn::verifyFailed, this, &AuthService::verifyFailed);

    connect(&m_registration, &Registration::registered, this, &AuthService::registerSuccess);
    connect(&m_registration, &Registration::failed, this, &AuthService::registerFailed);
    connect(&m_registration, &Registration::friendIdChecked, this, &AuthService::friendIdChecked);

    connect(&m_accountName, &AccountName::updated, this, &AuthService::nicknameUpdated);
    connect(&m_accountName, &AccountName::updateFailed, this, &AuthService::nicknameUpdateFailed);
    connect(&m_accountName, &AccountName::changeState, this, &AuthService::nameChangeState);

    connect(&m_refresh, &TokenRefresh::sessionRejected, this, &AuthService::endRejectedSession);

    // A restore reports its tokens and its success separately. Applying the tokens already
    // schedules a refresh, so a restore that is abandoned has to stop that refresh too.
    connect(&m_restore, &SessionRestore::tokensArrived, this, &AuthService::applyTokens);
    connect(&m_restore, &SessionRestore::abandoned, &m_refresh, &TokenRefresh::stop);
    connect(&m_restore, &SessionRestore::restored, this, &AuthService::loginSuccess);
    connect(&m_restore, &SessionRestore::failed, this, &AuthService::sessionRestoreFailed);
    connect(&m_restore, &SessionRestore::nothingToRestore, this,
            [this] { m_state.handle(SignInState::Event::NothingToRestore); });
}

// The sign-in state moves with what this service announces, whichever part
// announced it, so it cannot tell the views another story than the signals.
void AuthService::followOwnAnnouncements()
{
    using Event = SignInState::Event;
    // Builds one slot per event. The event is captured by value because the slot outlives this
    // call. The slot takes no arguments, which Qt accepts for signals that carry some, so the same
    // form fits loginSuccess with two strings and sessionEnded with none.
    const auto on = [this](Event event) { return [this, event] { m_state.handle(event); }; };
    connect(this, &AuthService::loginSuccess, this, on(Event::SignedIn));
    connect(this, &AuthService::loginFailed, this, on(Event::SignInFailed));
    connect(this, &AuthService::sessionRestoreFailed, this, on(Event::RestoreFailed));
    connect(this, &AuthService::sessionEnded, this, on(Event::SessionEnded));
    connect(this, &AuthService::logoutCompleted, this, on(Event::SignedOut));
    // Only the loss of the login is passed on here; a gained one reaches the state through
    // loginSuccess.
    connect(&session(), &SessionManager::loginStateChanged, this, [this] {
        if (!session().isLoggedIn())
            m_state.handle(Event::SessionCleared);
    });
    connect(&m_state, &SignInState::restoringChanged, this, &AuthService::restoringChanged);
}

void AuthService::setIntervals(int refreshMs, int retryMs, int rejectCheckMs)
{
    m_refresh.setIntervals(refreshMs, retryMs, rejectCheckMs);
    m_restore.setRetryInterval(retryMs);
}

void AuthService::expectRestore()
{
    // What an earlier sign-out could not remove goes once it may.
    tidySignedOutSession();
    m_state.handle(hasStoredSession() ? SignInState::Event::RestoreExpected
                                      : SignInState::Event::NothingToRestore);
}

// ---------------------------------------------------------------------------
// Sign-in, registration and account name

void AuthService::login(const QString &email, const QString &password, bool remember)
{
    m_signIn.login(email, password, remember);
}

void AuthService::verifyLogin(const QString &code, bool trustDevice)
{
    m_signIn.verify(code, trustDevice);
}

void AuthService::cancelChallenge()
{
    m_signIn.cancelChallenge();
}

// Tokens and user data are taken over before loginSuccess goes out, so a slot that sends a request
// at once finds the session ready. A reply without a "user" object still counts as a sign-in; name
// and friend ID are then empty strings.
void AuthService::finishSignIn(const QJsonObject &reply)
{
    applyTokens(reply);
    const QJsonObject user = reply.value(QLatin1String("user")).toObject();
    AuthReply::takeUser(user);
    const QString username = user.value(QLatin1String("username")).toString();
    Q_EMIT loginSuccess(username, user.value(QLatin1String("friend_id")).toString());
    logInfo(QStringLiteral("Login successful for: ") + username);
}

void AuthService::applyTokens(const QJsonObject &reply)
{
    m_session.applyTokens(AuthReply::accessToken(reply),
                          reply.value(QLatin1String("refresh_token")).toString());
    m_refresh.schedule();
}

void AuthService::registerUser(const QString &email, const QString &username,
                               const QString &password, const QString &friendTag, int friendNumber,
                               bool acceptLegal)
{
    m_registration.registerUser(email, username, password, friendTag, friendNumber, acceptLegal);
}

void AuthService::checkFriendId(const QString &friendTag, int friendNumber)
{
    m_registration.checkFriendId(friendTag, friendNumber);
}

void AuthService::checkNameChange()
{
    m_accountName.checkChange();
}

void AuthService::updateNickname(const QString &nickname)
{
    m_accountName.update(nickname);
}

// ---------------------------------------------------------------------------
// The end of a session

void AuthService::logout()
{
    // Everything local happens first, then the optional sign-out step, then the request to the
    // server, and only its callback clears the session. The generation taken here ties the later
    // stages to this sign-out: if advance() returns 7, they go on only while 7 is current and do
    // nothing once something has moved it to 8.
    m_session.setLoggingOut(true);
    const int generation = m_session.advance();
    m_signIn.invalidate();
    m_session.setRestoreInProgress(false);
    // Done before any request, so forgetting the stored sign-in does not wait for the server's
    // answer.
    m_session.stored().forgetAtSignOut();
    // The user's own sign-out: the next sign-in page starts empty.
    m_session.setAccountEmail(QString());
    m_session.closeChannel();
    m_refresh.stop();

    // The step and the request may finish after this object is destroyed; the QPointer is null by
    // then and the callbacks return early.
    QPointer<AuthService> self(this);
    const auto endSession = [self, generation] {
        if (!self || !self->m_session.isCurrent(generation))
            return;
        // The session still holds the tokens, so the request carries the
        // bearer.
        ApiClient::instance().post(QStringLiteral("/api/auth/logout"), QJsonObject(),
                                   [self, generation](bool, const QJsonObject &) {
                                       // Checked again, since the session can change while the
                                       // request is under way.
                                       if (!self || !self->m_session.isCurrent(generation))
                                           return;
                                       // The reply's success is ignored: without an answer, too,
                                       // the session on this computer ends. Clearing comes before
                                       // logoutCompleted, so its listeners no longer find the old
                                       // tokens.
                                       session().clearSession();
                                       self->m_session.setLoggingOut(false);
                                       Q_EMIT self->logoutCompleted();
                                       logInfo(QStringLiteral("User logged out"));
                                   });
    };
    // A step must call the function it is given, at once or later. Until it does, no request is
    // sent and the session manager keeps its tokens.
    if (m_signOutStep)
        m_signOutStep(endSession);
    else
        endSession();
}

// Unlike logout(), this sends no request and leaves the account's e-mail address in place. The
// refresh token is read first, while the session still holds it, because forgetRejected() needs to
// know which token was refused.
void AuthService::endRejectedSession()
{
    const QString rejected = session().refreshToken();
    m_refresh.stop();
    // session.bin is shared with other launchers of this user; one of them
    // may have stored a newer token that must stay.
    m_session.stored().forgetRejected(rejected);
    m_session.advance();
    m_signIn.invalidate();
    m_session.setRestoreInProgress(false);
    m_session.letGo();
    Q_EMIT sessionEnded();
}

// ---------------------------------------------------------------------------
// Refresh and restore

void AuthService::refreshToken()
{
    m_refresh.refresh();
}

void AuthService::restoreSession()
{
    m_restore.restore();
}

bool AuthService::hasStoredSession() const
{
    return m_session.stored().exists();
}

bool AuthService::canStoreSession() const
{
    return m_session.stored().canStore();
}

bool AuthService::isAuthRejection(const QJsonObject &failedReply)
{
    return AuthReply::isRejection(failedReply);
}

// ---------------------------------------------------------------------------
// Page addresses

QString AuthService::siteUrl(const QString &apiUrl, const QString &subDomain)
{
    return siteAddress(apiUrl, subDomain);
}

QString AuthService::termsUrl() const
{
    const QString base = siteAddress(Config::instance().apiUrl(), QStringLiteral("support"));
    // An empty base is returned as it is. With the path appended it would become "/agb", which a
    // caller could no longer tell from a real address by testing for empty.
    return base.isEmpty() ? base : base + QStringLiteral("/agb");
}

QString AuthService::privacyUrl() const
{
    const QString base = siteAddress(Config::instance().apiUrl(), QStringLiteral("support"));
    return base.isEmpty() ? base : base + QStringLiteral("/datenschutz");
}

QString AuthService::shopUrl(const QString &apiUrl)
{
    return shopAddress(apiUrl);
}

QString AuthService::shopUrl() const
{
    return shopAddress(Config::instance().apiUrl());
}

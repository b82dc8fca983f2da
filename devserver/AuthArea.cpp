/*
 * Answers the account requests of a development server: sign-in with an optional second step,
 * registration, token renewal, sign-out, the user's own profile and name changes. install() has to
 * run before requests or pushes, because it stores the server pointer they use and registers the
 * handlers. A login either returns tokens at once or stores a challenge under a random token,
 * which verify() later exchanges for tokens. Accounts and tokens live in the server's account
 * store, while challenges, codes, trusted devices and name-change times are kept in this class's
 * own maps. The control methods let the host change this behaviour, read back codes and push
 * friend messages over the WebSocket hub.
 */
#include "devserver/AuthArea.h"

#include "devserver/DevWebSocketHub.h"

#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTextStream>

namespace {

// Shared by all the accounts that seedDemo creates.
const char *const kDemoPassword = "demo-password";

// Builds text digit by digit, so leading zeros survive: a code such as 004217 keeps its six
// characters.
QString randomDigits(int count)
{
    QString out;
    for (int i = 0; i < count; ++i)
        out += QChar('0' + QRandomGenerator::system()->bounded(10));
    return out;
}

QString randomToken(const char *prefix)
{
    // The size must stay a multiple of 4, because the buffer is filled as 32-bit words and a
    // remainder would be left uninitialized. 24 bytes are 6 words and give 32 base64 characters
    // after the prefix.
    QByteArray bytes(24, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()),
                                          bytes.size() / 4);
    return QString::fromLatin1(prefix) +
           QString::fromLatin1(
               bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString emailHint(const QString &email)
{
    const qsizetype at = email.indexOf('@');
    if (at <= 0)
        return QStringLiteral("***");
    return email.left(1) + QStringLiteral("***") + email.mid(at);
}

// Pads the number to four digits: "ava" and 7 give "AVA#0007".
QString formatFriendId(const QString &tag, int number)
{
    return tag.toUpper() + QLatin1Char('#') + QStringLiteral("%1").arg(number, 4, 10, QChar('0'));
}

// Used for input that was understood but is refused, such as a wrong code or a name already taken.
DevReply unprocessable(const QString &message)
{
    return DevReply::error(422, message);
}

} // namespace

// The handlers capture this object, so it must live for as long as the server can call them.
void AuthArea::install(DevServer &server)
{
    m_server = &server;
    server.route("POST", "/api/auth/login", [this](const DevRequest &r) { return login(r); });
    server.route("POST", "/api/auth/login/verify",
                 [this](const DevRequest &r) { return verify(r); });
    server.route("POST", "/api/auth/register",
                 [this](const DevRequest &r) { return registerUser(r); });
    server.route("GET", "/api/auth/friend-id/available",
                 [this](const DevRequest &r) { return friendIdAvailable(r); });
    server.route("POST", "/api/auth/refresh", [this](const DevRequest &r) { return refresh(r); });
    server.route("POST", "/api/auth/logout", [this](const DevRequest &r) { return logout(r); });
    // A raw route hands over the responder itself, which lets the answer be put off until after
    // the handler has returned.
    server.routeRaw("GET", "/api/user/profile",
                    [this](const DevRequest &r, QHttpServerResponder &&responder) {
                        if (!m_holdProfiles) {
                            answerProfile(r, std::move(responder));
                            return;
                        }
                        // The responder can only be moved, so it is kept behind a shared pointer,
                        // still unanswered, until setHoldProfileAnswers(false) takes it up. The
                        // request is stored with it because the answer is built from it later.
                        m_heldProfiles.push_back(
                            {r, std::make_shared<QHttpServerResponder>(std::move(responder))});
                    });
    server.route("PUT", "/api/user/nickname",
                 [this](const DevRequest &r) { return changeNickname(r); });

    DevWebSocketHub &hub = server.hub();
    hub.onMessage(QStringLiteral("auth"), [this, &hub](DevWebSocketHub::Connection &connection,
                                                       const QJsonObject &message) {
        const int userId =
            m_server->accounts().userForAccessToken(message.value("token").toString());
        // User 0 means that the token belongs to nobody. The connection stays open without a user,
        // so the client can send another auth message.
        if (userId == 0) {
            hub.send(connection.socket,
                     {{"type", "auth_error"}, {"message", "Invalid or expired token."}});
            return;
        }
        // Device and token are filled in before setUser, so the connection already carries both
        // when it is tied to the user.
        connection.device = message.value("device").toString();
        connection.token = message.value("token").toString().toUtf8();
        hub.setUser(connection, userId);
        // The friend list comes from an optional callback; without one, the client gets an empty
        // list rather than a missing field.
        const QJsonArray friends = m_onlineFriends ? m_onlineFriends(userId) : QJsonArray();
        hub.send(connection.socket,
                 {{"type", "auth_success"}, {"user_id", userId}, {"friends", friends}});
    });
    hub.onMessage(QStringLiteral("heartbeat"),
                  [this, &hub](DevWebSocketHub::Connection &connection, const QJsonObject &) {
                      // Counts heartbeats from connections that have not signed in too, but only
                      // signed-in ones are acknowledged, and only while m_ackHeartbeats is on.
                      ++m_heartbeats;
                      if (m_ackHeartbeats && connection.userId != 0)
                          hub.send(connection.socket, {{"type", "heartbeat_ack"}});
                  });
}

// Cora needs an e-mail code at sign-in, while Ava and Ben get tokens directly unless
// m_challengeEveryone is set, so both paths can be tried.
void AuthArea::seedDemo(DevServer &server)
{
    DevAccounts &accounts = server.accounts();
    const QString password = QString::fromLatin1(kDemoPassword);
    DevUser &ava = accounts.addUser(QStringLiteral("ava@example.com"), password,
                                    QStringLiteral("Ava"), QStringLiteral("AVA#1001"));
    // Served by this host (FilesArea); the address is completed with the
    // host's own once the server listens.
    ava.avatarUrl = QStringLiteral("/files/avatars/ava.png");
    accounts.addUser(QStringLiteral("ben@example.com"), password, QStringLiteral("Ben"),
                     QStringLiteral("BEN#1002"));
    const DevUser &cora = accounts.addUser(QStringLiteral("cora@example.com"), password,
                                           QStringLiteral("Cora"), QStringLiteral("CORA#1003"));
    requireChallenge(cora.id, QStringLiteral("email"));
}

// ---------------------------------------------------------------------------
// Controls

void AuthArea::requireChallenge(int userId, const QString &method)
{
    // An empty method removes only this user's own setting; challengeFor can still ask for an
    // e-mail code through m_challengeEveryone.
    if (method.isEmpty()) {
        m_challengeMethods.remove(userId);
        return;
    }
    m_challengeMethods.insert(userId, method);
    // The authenticator code is drawn once and then stays the same, even if the method is removed
    // and set again. E-mail codes are drawn anew at each challenged login.
    if (method == QLatin1String("totp") && !m_authenticatorCodes.contains(userId))
        m_authenticatorCodes.insert(userId, randomDigits(6));
}

// Looks up the lower-case address because login stores it that way. The newest code remains
// readable after it has been used, and the result is empty if none was ever made.
QString AuthArea::lastEmailCode(const QString &email) const
{
    return m_emailCodes.value(email.toLower());
}

// Empty until requireChallenge has set "totp" for this user.
QString AuthArea::authenticatorCode(int userId) const
{
    return m_authenticatorCodes.value(userId);
}

bool AuthArea::isTrustedDevice(const QString &deviceToken) const
{
    return m_trustedDevices.contains(deviceToken);
}

// The map runs from device token to user, so finding one user's devices means going through all
// entries.
QStringList AuthArea::trustedDevices(int userId) const
{
    QStringList out;
    for (auto it = m_trustedDevices.begin(); it != m_trustedDevices.end(); ++it) {
        if (it.value() == userId)
            out.append(it.key());
    }
    return out;
}

// The null check makes this callable before install(), when it simply reports false.
bool AuthArea::isRefreshTokenValid(const QString &token) const
{
    return m_server && m_server->accounts().userForRefreshToken(token) != 0;
}

int AuthArea::pushFriendStatus(int toUserId, int userId, const QString &status, int gameId,
                               const QString &gameName)
{
    QJsonObject message{{"type", "friend_status"}, {"user_id", userId}, {"status", status}};
    // The game fields are left out entirely unless the id is positive.
    if (gameId > 0) {
        message.insert("game_id", gameId);
        message.insert("game_name", gameName);
    }
    return m_server->hub().sendToUser(toUserId, message);
}

int AuthArea::pushFriendRequest(int toUserId, int fromUserId, int friendshipId)
{
    // An unknown sender does not stop the push: the message goes out with empty name and friend
    // ID.
    const DevUser *from = m_server->accounts().user(fromUserId);
    return m_server->hub().sendToUser(toUserId,
                                      {{"type", "friend_request"},
                                       {"from_user_id", fromUserId},
                                       {"from_username", from ? from->username : QString()},
                                       {"from_friend_id", from ? from->friendId : QString()},
                                       {"friendship_id", friendshipId}});
}

int AuthArea::pushFriendAccepted(int toUserId, int byUserId)
{
    // As in pushFriendRequest, an unknown account gives empty texts instead of an error.
    const DevUser *by = m_server->accounts().user(byUserId);
    return m_server->hub().sendToUser(toUserId, {{"type", "friend_accepted"},
                                                 {"user_id", byUserId},
                                                 {"username", by ? by->username : QString()},
                                                 {"friend_id", by ? by->friendId : QString()}});
}

// ---------------------------------------------------------------------------
// Sign-in

QJsonObject AuthArea::userRecord(const DevUser &user) const
{
    return {{"id", user.id},
            {"username", user.username},
            {"friend_id", user.friendId},
            {"avatar_url", user.avatarUrl}};
}

// The user must exist, since the lookup below is dereferenced without a check. Both callers pass
// an id taken from an account found at login.
QJsonObject AuthArea::signedInReply(int userId)
{
    const DevAccounts::Tokens tokens = m_server->accounts().issueTokens(userId);
    // Remembers which refresh token was issued with this access token, so that logout, which is
    // given only the access token, can revoke both.
    m_refreshOfAccess.insert(tokens.access, tokens.refresh);
    return {{"access_token", tokens.access},
            {"refresh_token", tokens.refresh},
            {"token_type", "Bearer"},
            {"expires_in", 900},
            {"user", userRecord(*m_server->accounts().user(userId))}};
}

// A method set for the user wins over the general e-mail challenge, so a "totp" user keeps it when
// m_challengeEveryone is on. An empty result means no second step.
QString AuthArea::challengeFor(int userId) const
{
    const QString method = m_challengeMethods.value(userId);
    if (!method.isEmpty())
        return method;
    return m_challengeEveryone ? QStringLiteral("email") : QString();
}

// The stream is flushed by Qt::endl, so the code shows up at once even when the output goes to a
// pipe.
void AuthArea::printCode(const QString &email, const QString &code) const
{
    // scripts/run shows the devserver's output; this is the "e-mail".
    QTextStream(stdout) << "quarns-devserver: confirmation code for " << email << ": " << code
                        << Qt::endl;
}

DevReply AuthArea::login(const DevRequest &request)
{
    const QString email = request.json.value("email").toString().trimmed();
    const QString password = request.json.value("password").toString();
    DevUser *user = m_server->accounts().userByEmail(email);
    // An unknown address and a wrong password get the same answer, so the reply does not tell
    // which addresses are registered.
    if (!user || user->password != password)
        return DevReply::error(401, QStringLiteral("Wrong e-mail address or password."));

    const QString method = challengeFor(user->id);
    const QString deviceToken = request.json.value("device_token").toString();
    // An unknown device token looks up as 0, the id used for nobody. A token trusted for one user
    // does not spare another user the second step.
    const bool trusted = m_trustedDevices.value(deviceToken) == user->id;
    if (method.isEmpty() || trusted)
        return DevReply::ok(signedInReply(user->id));

    // Clients that do not announce support for the second step are turned away before a code or
    // challenge is created.
    if (!request.json.value("supports_challenge").toBool())
        return DevReply::error(403, QStringLiteral("Please update your launcher to sign in."));

    // The code stays empty for "totp", because verify() then reads the user's authenticator code
    // instead. Any method other than "totp" takes the e-mail path below.
    Challenge challenge{user->id, method, QString(), 0};
    QString message;
    if (method == QLatin1String("totp")) {
        message = QStringLiteral("Enter the code from your authenticator app.");
    } else {
        challenge.code = randomDigits(6);
        // A second login replaces the code shown by lastEmailCode, but every challenge keeps its
        // own copy, so an earlier challenge still expects its earlier code.
        m_emailCodes.insert(user->email.toLower(), challenge.code);
        printCode(user->email, challenge.code);
        message = QStringLiteral("We sent a confirmation code to your e-mail address.");
    }
    const QString token = randomToken("ch.");
    m_challenges.insert(token, challenge);
    return DevReply::ok({{"challenge_token", token},
                         {"challenge", method},
                         {"email_hint", emailHint(user->email)},
                         {"message", message}});
}

// A wrong code leaves the challenge open for another try with 422, while 400 means it is gone and
// the client has to start again with login.
DevReply AuthArea::verify(const DevRequest &request)
{
    const QString token = request.json.value("challenge_token").toString();
    auto it = m_challenges.find(token);
    if (it == m_challenges.end())
        return DevReply::error(400,
                               QStringLiteral("This sign-in has expired. Please sign in again."));

    const QString code = request.json.value("code").toString();
    const QString expected =
        it->method == QLatin1String("totp") ? m_authenticatorCodes.value(it->userId) : it->code;
    // The empty check matters when no code is on record: the expected text is then empty too, and
    // an empty answer would otherwise match.
    if (code.isEmpty() || code != expected) {
        // The count includes the current try. With a limit of 3, two wrong codes would get 422,
        // and the third would remove the challenge.
        if (++it->attempts >= kMaxCodeAttempts) {
            m_challenges.erase(it);
            return DevReply::error(400,
                                   QStringLiteral("Too many wrong codes. Please sign in again."));
        }
        return unprocessable(QStringLiteral("The code is not correct."));
    }

    // The id is copied first because erasing invalidates the iterator. Removing the challenge
    // before the tokens are issued makes it good for one sign-in only.
    const int userId = it->userId;
    m_challenges.erase(it);
    QJsonObject reply = signedInReply(userId);
    // A device token is created only after a correct code. Sent with a later login by the same
    // user, it skips the challenge.
    if (request.json.value("trust_device").toBool()) {
        const QString device = randomToken("dev.");
        m_trustedDevices.insert(device, userId);
        reply.insert("device_token", device);
    }
    return DevReply::ok(reply);
}

// ---------------------------------------------------------------------------
// Registration

QString AuthArea::friendIdProblem(const QString &tag, int number) const
{
    // Returns the first problem found as a short reason word, or an empty string if the ID can be
    // used. Both the availability check and registration rely on it, so they apply the same rules.
    static const QRegularExpression valid(QStringLiteral("^[A-Za-z0-9]{3,12}$"));
    if (!valid.match(tag).hasMatch())
        return QStringLiteral("invalid_tag");
    if (number < 1 || number > 9999)
        return QStringLiteral("invalid_number");
    static const QStringList reserved{"ADMIN", "SUPPORT", "STAFF", "QUARNS", "SYSTEM"};
    // Only the whole tag is compared, in any case: "Admin" is reserved, but "ADMIN1" is not.
    if (reserved.contains(tag.toUpper()))
        return QStringLiteral("reserved");
    const QString id = formatFriendId(tag, number);
    // Compares complete IDs, so the same tag may belong to several users as long as their numbers
    // differ.
    for (int userId : m_server->accounts().userIds()) {
        if (m_server->accounts().user(userId)->friendId.compare(id, Qt::CaseInsensitive) == 0)
            return QStringLiteral("taken");
    }
    return {};
}

DevReply AuthArea::friendIdAvailable(const DevRequest &request) const
{
    const QString tag = request.query.queryItemValue("tag", QUrl::FullyDecoded);
    // A missing or non-numeric value turns into 0, which friendIdProblem reports as
    // "invalid_number".
    const int number = request.query.queryItemValue("number").toInt();
    const QString problem = friendIdProblem(tag, number);
    // The formatted ID is returned even when it is not available; the reason is added only in that
    // case.
    QJsonObject reply{{"available", problem.isEmpty()}, {"friend_id", formatFriendId(tag, number)}};
    if (!problem.isEmpty())
        reply.insert("reason", problem);
    return DevReply::ok(reply);
}

// The checks run in order and the first failure is the answer; no account is stored until all of
// them have passed.
DevReply AuthArea::registerUser(const DevRequest &request)
{
    const QJsonObject &body = request.json;
    const QString email = body.value("email").toString().trimmed();
    const QString username = body.value("username").toString().trimmed();
    const QString password = body.value("password").toString();
    if (!body.value("accept_legal").toBool())
        return unprocessable(QStringLiteral("Please accept the terms and the privacy policy."));
    // Checks only the rough shape: one @ with text before it and a dot inside the part after it,
    // without blanks.
    static const QRegularExpression emailShape(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
    if (!emailShape.match(email).hasMatch())
        return unprocessable(QStringLiteral("Please enter a valid e-mail address."));
    if (m_server->accounts().userByEmail(email))
        return unprocessable(QStringLiteral("This e-mail address is already registered."));
    if (username.size() < 3 || username.size() > 32)
        return unprocessable(QStringLiteral("The username must have 3 to 32 characters."));
    if (password.size() < 8)
        return unprocessable(QStringLiteral("The password must have at least 8 characters."));

    QString friendId;
    if (body.contains("friend_tag")) {
        const QString tag = body.value("friend_tag").toString();
        // toInt reads JSON numbers only, so a number sent as text becomes 0 and is refused as
        // "invalid_number".
        const int number = body.value("friend_number").toInt();
        const QString problem = friendIdProblem(tag, number);
        if (!problem.isEmpty())
            return unprocessable(
                QStringLiteral("This friend ID is not available (%1).").arg(problem));
        friendId = formatFriendId(tag, number);
    } else {
        // Derives the tag from the username: "Zoë K." is reduced to "ZOK", while "J_o" leaves only
        // "JO", which is too short, and becomes "PLAYER". Longer results are cut to the 12
        // characters a tag may have.
        QString tag = username.toUpper();
        tag.remove(QRegularExpression(QStringLiteral("[^A-Z0-9]")));
        if (tag.size() < 3)
            tag = QStringLiteral("PLAYER");
        tag = tag.left(12);
        do {
            // bounded(9999) yields 0 to 9998, so adding 1 covers exactly the numbers 1 to 9999.
            friendId = formatFriendId(tag, 1 + QRandomGenerator::system()->bounded(9999));
        } while (!friendIdProblem(tag, friendId.section('#', 1).toInt()).isEmpty());
    }
    m_server->accounts().addUser(email, password, username, friendId);
    DevReply reply = DevReply::ok({{"message", "Account created. You can sign in now."}});
    // Answers 201 and issues no tokens; the new user signs in through login like anyone else.
    reply.status = 201;
    return reply;
}

// ---------------------------------------------------------------------------
// Tokens

DevReply AuthArea::refresh(const DevRequest &request)
{
    const QString token = request.json.value("refresh_token").toString();
    const int userId = m_server->accounts().userForRefreshToken(token);
    if (userId == 0)
        return DevReply::error(401,
                               QStringLiteral("The session has expired. Please sign in again."));
    // Rotation: the refresh token is used up.
    m_server->accounts().revokeRefreshToken(token);
    const DevAccounts::Tokens tokens = m_server->accounts().issueTokens(userId);
    // The new pair must be recorded as well, or a logout after a refresh would not find the
    // refresh token to revoke.
    m_refreshOfAccess.insert(tokens.access, tokens.refresh);
    return DevReply::ok({{"access_token", tokens.access},
                         {"refresh_token", tokens.refresh},
                         {"token_type", "Bearer"},
                         {"expires_in", 900}});
}

DevReply AuthArea::logout(const DevRequest &request)
{
    const QString access = QString::fromLatin1(request.bearer);
    // Without a signed-in user nothing is revoked, yet the answer is still a success, so signing
    // out twice does no harm.
    if (request.userId != 0) {
        m_server->accounts().revokeAccessToken(access);
        // take() also removes the entry, so the map does not keep pairs that have been signed out.
        const QString refresh = m_refreshOfAccess.take(access);
        if (!refresh.isEmpty())
            m_server->accounts().revokeRefreshToken(refresh);
    }
    return DevReply::ok({{"message", "Signed out."}});
}

// ---------------------------------------------------------------------------
// Own profile and display name

QJsonObject AuthArea::nameChangeState(int userId) const
{
    // A user who has never changed the name has no valid time here and gets 0 hours, which means a
    // change is allowed.
    const QDateTime last = m_lastNameChange.value(userId);
    int hours = 0;
    if (last.isValid()) {
        const qint64 secondsLeft =
            QDateTime::currentDateTimeUtc().secsTo(last.addSecs(qint64(m_cooldownHours) * 3600));
        // Rounds up to full hours: 1 second and 3600 seconds both give 1, and 3601 give 2. So 0 is
        // reported only once the waiting time is completely over.
        if (secondsLeft > 0)
            hours = int((secondsLeft + 3599) / 3600);
    }
    return {{"display_name_available", hours == 0}, {"display_name_hours_remaining", hours}};
}

// The e-mail address is added here and not in userRecord, so the user object in the sign-in reply
// does not carry it.
DevReply AuthArea::profile(const DevRequest &request) const
{
    if (request.userId == 0)
        return DevReply::error(401, QStringLiteral("Unauthenticated."));
    const DevUser *user = m_server->accounts().user(request.userId);
    if (!user)
        return DevReply::error(404, QStringLiteral("This account no longer exists."));
    QJsonObject record = userRecord(*user);
    record.insert("email", user->email);
    return DevReply::ok({{"user", record}, {"name_change", nameChangeState(user->id)}});
}

void AuthArea::answerProfile(const DevRequest &request, QHttpServerResponder &&responder) const
{
    // The client may have given up while the answer was held.
    if (!responder.socket() || responder.socket()->state() != QAbstractSocket::ConnectedState)
        return;
    // The reply is built at the moment of sending, so a held request shows a name changed in the
    // meantime.
    const DevReply reply = profile(request);
    responder.write(QJsonDocument(reply.body), QHttpServerResponder::StatusCode(reply.status));
}

void AuthArea::setHoldProfileAnswers(bool on)
{
    m_holdProfiles = on;
    if (on)
        return;
    // The list is swapped out before the answers go out, so the loop does not depend on
    // m_heldProfiles, which is left empty for the next hold. Held requests are answered in the
    // order they came.
    std::vector<HeldProfile> held;
    held.swap(m_heldProfiles);
    for (HeldProfile &entry : held)
        answerProfile(entry.request, std::move(*entry.responder));
}

// One letter plus 2 to 29 further characters makes the 3 to 30 that the error message names. "Ann
// Lee" passes, while "Al", "7up" and a name with two spaces in a row do not.
bool AuthArea::isValidDisplayName(const QString &name)
{
    static const QRegularExpression shape(QStringLiteral("^[A-Za-z][A-Za-z0-9 _-]{2,29}$"));
    static const QRegularExpression blanks(QStringLiteral("\\s{2,}"));
    return shape.match(name).hasMatch() && !blanks.match(name).hasMatch();
}

DevReply AuthArea::changeNickname(const DevRequest &request)
{
    if (request.userId == 0)
        return DevReply::error(401, QStringLiteral("Unauthenticated."));
    DevUser *user = m_server->accounts().user(request.userId);
    if (!user)
        return DevReply::error(404, QStringLiteral("This account no longer exists."));
    const QString nickname = request.json.value("nickname").toString();
    if (!isValidDisplayName(nickname)) {
        return unprocessable(
            QStringLiteral("The name must have 3 to 30 characters: letters, digits, spaces, _ "
                           "and -, starting with a letter, without two spaces in a row."));
    }
    // Uses the same calculation as the profile answer, so the hours shown there and the refusal
    // here agree.
    const int hours = nameChangeState(user->id).value("display_name_hours_remaining").toInt();
    if (hours > 0) {
        return DevReply::error(
            429, QStringLiteral("You can change your name again in %1 hours.").arg(hours));
    }
    for (int id : m_server->accounts().userIds()) {
        // The user's own account is left out, so changing only the case, as from "ava" to "Ava",
        // is not refused as taken.
        if (id != user->id &&
            m_server->accounts().user(id)->username.compare(nickname, Qt::CaseInsensitive) == 0)
            return unprocessable(QStringLiteral("This name is already taken."));
    }
    // The pointer leads into the account store, so this assignment is the rename itself. The
    // friend ID stays as it was.
    user->username = nickname;
    // Set only after a successful change, so refused attempts do not start the waiting time.
    m_lastNameChange.insert(user->id, QDateTime::currentDateTimeUtc());
    return DevReply::ok({{"username", nickname}});
}

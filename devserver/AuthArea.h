#pragma once

#include "devserver/DevServer.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

// The sign-in side of the stand-in: sign-in with confirmation codes (a code
// sent by e-mail or an authenticator code), trusted devices, registration
// with friend IDs, token refresh with rotation, sign-out, the own profile and
// the display name, and the channel's "auth" handshake and heartbeat.
//
// Demo accounts (seedDemo; the first two are the community area's players):
//   ava@example.com / demo-password    signs in directly
//   ben@example.com / demo-password    signs in directly (second launcher)
//   cora@example.com / demo-password   asks for an e-mail code, printed on
//                                      the devserver's stdout
class AuthArea : public DevArea {
public:
    static constexpr int kMaxCodeAttempts = 5;
    static constexpr int kNameChangeCooldownHours = 24 * 7;

    void install(DevServer &server) override;
    void seedDemo(DevServer &server) override;

    // --- Controls for tests and the demo -------------------------------

    // Every sign-in of the user asks for a code of this method ("email" or
    // "totp"; empty: none) unless a trusted-device token is sent.
    void requireChallenge(int userId, const QString &method);
    // Every user is asked for an e-mail code (unless trusted).
    void setChallengeEveryone(bool on) { m_challengeEveryone = on; }
    // The e-mail code last sent to the address (empty when none).
    QString lastEmailCode(const QString &email) const;
    // The code the user's authenticator app would show right now.
    QString authenticatorCode(int userId) const;
    // Trusted-device tokens issued so far, and whether one is still valid.
    bool isTrustedDevice(const QString &deviceToken) const;
    QStringList trustedDevices(int userId) const;

    // Whether "heartbeat" gets "heartbeat_ack" (default true).
    void setAcknowledgeHeartbeats(bool on) { m_ackHeartbeats = on; }
    int heartbeatsReceived() const { return m_heartbeats; }
    // The "friends" array of "auth_success" (the friends area knows them).
    void setOnlineFriendsProvider(std::function<QJsonArray(int userId)> provider)
    {
        m_onlineFriends = std::move(provider);
    }
    // Friend events as the server pushes them to every launcher of a user;
    // return how many connections got it.
    int pushFriendStatus(int toUserId, int userId, const QString &status, int gameId = 0,
                         const QString &gameName = {});
    int pushFriendRequest(int toUserId, int fromUserId, int friendshipId);
    int pushFriendAccepted(int toUserId, int byUserId);

    // The display name may be changed again after this many hours.
    void setNameChangeCooldownHours(int hours) { m_cooldownHours = hours; }
    // Lets the user change the name now, as if the last change were long ago.
    void resetNameChange(int userId) { m_lastNameChange.remove(userId); }
    // While on, answers to the profile request (which carries the name-change
    // state) wait; switching it off answers them with the state of that moment.
    void setHoldProfileAnswers(bool on);
    int heldProfileAnswers() const { return int(m_heldProfiles.size()); }
    // The server's rule for display names: 3 to 30 characters, an ASCII letter
    // first, then letters, digits, blanks, "_" and "-", no two blanks in a row.
    static bool isValidDisplayName(const QString &name);

    // Whether a refresh token is still accepted (rotation revokes it).
    bool isRefreshTokenValid(const QString &token) const;

private:
    struct Challenge {
        int userId = 0;
        QString method;
        QString code;
        int attempts = 0;
    };

    DevReply login(const DevRequest &request);
    DevReply verify(const DevRequest &request);
    DevReply registerUser(const DevRequest &request);
    DevReply friendIdAvailable(const DevRequest &request) const;
    DevReply refresh(const DevRequest &request);
    DevReply logout(const DevRequest &request);
    DevReply profile(const DevRequest &request) const;
    void answerProfile(const DevRequest &request, QHttpServerResponder &&responder) const;
    DevReply changeNickname(const DevRequest &request);

    QJsonObject signedInReply(int userId);
    QJsonObject userRecord(const DevUser &user) const;
    QJsonObject nameChangeState(int userId) const;
    QString challengeFor(int userId) const;
    // "" when the tag and number make a free friend ID, else the reason.
    QString friendIdProblem(const QString &tag, int number) const;
    void printCode(const QString &email, const QString &code) const;

    DevServer *m_server = nullptr;
    QHash<int, QString> m_challengeMethods;
    bool m_challengeEveryone = false;
    QHash<QString, Challenge> m_challenges; // by challenge token
    QHash<QString, QString> m_emailCodes;   // by lower-case e-mail
    QHash<int, QString> m_authenticatorCodes;
    QHash<QString, int> m_trustedDevices; // device token -> user
    QHash<QString, QString> m_refreshOfAccess;
    QHash<int, QDateTime> m_lastNameChange;
    int m_cooldownHours = kNameChangeCooldownHours;
    bool m_holdProfiles = false;
    struct HeldProfile {
        DevRequest request;
        std::shared_ptr<QHttpServerResponder> responder;
    };
    std::vector<HeldProfile> m_heldProfiles;
    bool m_ackHeartbeats = true;
    int m_heartbeats = 0;
    std::function<QJsonArray(int)> m_onlineFriends;
};

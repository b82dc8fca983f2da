#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

// The server's moderation policy for this account, read from the policy
// reply. Every field is optional; a missing or mistyped one takes its
// default.
struct MessengerPolicy {
    QString version;
    QStringList blocked;
    QStringList flagged;
    QStringList exceptions;
    QStringList links;
    bool enabled = false;
    bool muted = false;
    QString mutedReason;
    QDateTime mutedUntil; // invalid: no end
    bool accountBanned = false;
    int messagesPerMinute = 0;
    bool ageConfirmed = false;
    bool ageBlocked = false;
    qint64 sessionId = 0;
    int retentionDays = 30;
    int historyHours = 48;

    // The account may have a chat device and chat at all (a mute only
    // stops writing).
    bool allowsChat() const { return enabled && ageConfirmed && !ageBlocked && !accountBanned; }

    static MessengerPolicy fromJson(const QJsonObject &reply);
    // Reads a list of texts, leaving out what is not a non-empty string.
    static QStringList textList(const QJsonValue &value);
};

// The local history time in effect: the user's choice while it is above 0
// and below the server's maximum, else the maximum.
int effectiveHistoryHours(int choice, int maxHours);

// The error code of a failed messenger reply: the server's "code", else
// "server" when an HTTP status came, else "offline".
QString messengerErrorCode(const QJsonObject &reply, int status);

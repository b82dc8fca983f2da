#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// A JSON number that is a whole number from 0 to 2^53 (the integers a JSON
// number holds exactly); anything else (a fraction, a negative number, a
// huge one, a text) gives nothing.
std::optional<qint64> jsonCount(const QJsonValue &value);
// The same rule for a number already read.
std::optional<qint64> wholeCount(double value);

// One line of a chat: a message (sent or received) or a notice from the
// launcher itself. Field names are the JSON keys of the chat files.
struct ChatEntry {
    QString id;
    QString kind; // "text" or "notice"
    bool mine = false;
    qint64 at = 0;   // ms since the epoch
    qint64 read = 0; // when a received entry was read; 0 = unread
    QString body;    // shown text (disallowed links replaced)
    QString raw;     // text as sent or decrypted (what the commitment covers)
    QString state;   // "sending", "sent", "delivered", "failed", "hidden" or empty
    // A failure's code; beside "sending": "unanswered" once a post of it was
    // handed over (it may have left), "still_trying" once that post has
    // waited long for an answer.
    QString error;
    qint64 ts = 0; // sender's time stamp from the payload
    QString fk;    // franking key (base64)
    QString c;     // franking commitment (base64)
    bool reported = false;
    QString notice;
    QString arg;

    // `ok` turns false when a time is present but not a whole number in
    // range; such an entry is refused.
    static ChatEntry fromJson(const QJsonObject &o, bool *ok = nullptr);
    QJsonObject toJson() const;
    // A send that a stop or an exit cut off: an own entry read back as
    // "sending" becomes a failed one, "interrupted", or "unconfirmed" when a
    // post of it had been handed over ("unanswered" or "still_trying" beside
    // "sending"): the server may hold that one.
    void settleInterruptedSend();
};

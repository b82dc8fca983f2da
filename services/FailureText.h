#pragma once

#include <QJsonObject>
#include <QString>

// The text for the user of a failed reply: the server's "message" when it is
// a string with more than blanks, else the call's own fallback, so that a
// failure is never shown as nothing.
QString failureText(const QJsonObject &reply, const QString &fallback);

// The same, except for a reply that never came (no connection, or cut off
// on its way): then the server is not reachable, whatever the call.
QString replyFailureText(const QJsonObject &reply, const QString &fallback);

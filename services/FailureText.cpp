/*
 * Picks the sentence shown for a failed request, from the reply's own message, the caller's
 * fallback or a fixed text.
 */
#include "services/FailureText.h"

#include <QCoreApplication>

QString failureText(const QJsonObject &reply, const QString &fallback)
{
    const QString message = reply.value("message").toString();
    // A message of blanks would show as nothing at all.
    return message.trimmed().isEmpty() ? fallback : message;
}

QString replyFailureText(const QJsonObject &reply, const QString &fallback)
{
    // toInt() also gives 0 when "_status" is missing or not a number.
    if (reply.value("_status").toInt() == 0)
        return QCoreApplication::translate("FailureText", "The server is not reachable right now.");
    return failureText(reply, fallback);
}

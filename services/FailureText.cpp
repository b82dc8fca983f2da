#include "services/FailureText.h"

QString failureText(const QJsonObject &reply, const QString &fallback)
{
    const QString message = reply.value("message").toString();
    // A message of blanks would show as nothing at all.
    return message.trimmed().isEmpty() ? fallback : message;
}

#include "services/FailureText.h"

QString failureText(const QJsonObject &reply, const QString &fallback)
{
    const QString message = reply.value("message").toString();
    return message.isEmpty() ? fallback : message;
}

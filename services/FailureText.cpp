#include "services/FailureText.h"

#include "platform/PeerText.h"

#include <QCoreApplication>

QString failureText(const QJsonObject &reply, const QString &fallback)
{
    // The server's words, made one plain, bounded text; one of blanks (or
    // of nothing visible) would show as nothing at all.
    const QString message = PeerText::text(reply.value("message").toString());
    return message.isEmpty() ? fallback : message;
}

QString replyFailureText(const QJsonObject &reply, const QString &fallback)
{
    if (reply.value("_status").toInt() == 0)
        return QCoreApplication::translate("FailureText", "The server is not reachable right now.");
    return failureText(reply, fallback);
}

/*
 * Requests news from the launcher API and turns each reply into a signal that carries a JSON
 * array. The general feed reports a failure through error(), while the news of one server reports
 * it as an empty list.
 */
#include "services/NewsService.h"

#include "network/ApiClient.h"
#include "services/ReplyGuard.h"

#include <QJsonObject>
#include <QUrl>

NewsService::NewsService(QObject *parent)
    : QObject(parent)
{
}

NewsService::~NewsService() = default;

void NewsService::fetchNews()
{
    ApiClient::instance().get(
        QStringLiteral("/api/launcher/news?per_page=20"),
        whileAlive(this, [this](bool success, const QJsonObject &reply) {
            if (!success) {
                const QJsonValue message = reply.value(QStringLiteral("message"));
                // A message that is missing, empty or not a string gives way to the translated
                // fallback.
                Q_EMIT error(message.isString() && !message.toString().isEmpty()
                                 ? message.toString()
                                 : tr("Failed to load news"));
                return;
            }
            // The list may come under "news" or "data"; "news" wins when both exist, and a value
            // that is not an array yields an empty list.
            const QString key = reply.contains(QStringLiteral("news")) ? QStringLiteral("news")
                                                                       : QStringLiteral("data");
            Q_EMIT newsLoaded(reply.value(key).toArray());
        }));
}

void NewsService::fetchServerNews(const QString &serverKey)
{
    // An empty key sends no request and emits no signal.
    if (serverKey.isEmpty())
        return;
    // Encoding keeps the key one query value: "a&b" goes out as "a%26b".
    const QString endpoint = QStringLiteral("/api/launcher/news?limit=5&server=") +
                             QString::fromLatin1(QUrl::toPercentEncoding(serverKey));
    ApiClient::instance().get(
        endpoint, whileAlive(this, [this, serverKey](bool success, const QJsonObject &reply) {
            // A failure shows as no news, so the details never wait for them.
            Q_EMIT serverNewsLoaded(
                serverKey, success ? reply.value(QStringLiteral("news")).toArray() : QJsonArray());
        }));
}

#include "network/ApiClient.h"

#include "core/Localization.h"
#include "core/Log.h"
#include "network/SessionManager.h"

#include <QJsonDocument>
#include <QNetworkReply>
#include <QTimer>

namespace {

QJsonObject parseObject(const QByteArray &body)
{
    // Empty, broken or non-object bodies all read as an empty object.
    return QJsonDocument::fromJson(body).object();
}

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           a.port(a.scheme() == QLatin1String("https") ? 443 : 80) ==
               b.port(b.scheme() == QLatin1String("https") ? 443 : 80);
}

QByteArray currentAuthorization()
{
    const QString token = SessionManager::instance().accessToken();
    return token.isEmpty() ? QByteArray() : "Bearer " + token.toUtf8();
}

} // namespace

ApiClient &ApiClient::instance()
{
    static ApiClient client;
    return client;
}

ApiClient::ApiClient(QObject *parent)
    : QObject(parent)
{
}

void ApiClient::setBaseUrl(const QString &url)
{
    QString stored = url;
    while (stored.endsWith(QLatin1Char('/')))
        stored.chop(1);
    m_baseUrl = stored;
    logInfo(QStringLiteral("API base URL set to: ") + m_baseUrl);
}

QNetworkRequest ApiClient::buildRequest(const QString &endpoint) const
{
    QNetworkRequest request(QUrl(m_baseUrl + endpoint, QUrl::TolerantMode));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("Accept-Language", Localization::currentLanguage().toUtf8());
    const QByteArray authorization = currentAuthorization();
    if (!authorization.isEmpty())
        request.setRawHeader("Authorization", authorization);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // Qt would send the bearer header on to whatever server a redirect names;
    // each redirect is checked in onRedirected() instead.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    return request;
}

void ApiClient::get(const QString &endpoint, Callback callback)
{
    Q_EMIT requestStarted();
    QNetworkReply *reply = m_accessManager.get(buildRequest(endpoint));
    const QUrl url = reply->url();
    handleReply(reply, [this, endpoint, url, callback](bool success, const QJsonObject &object) {
        if (!success && object.value(QLatin1String("_status")).toInt() == 0) {
            logInfo(QStringLiteral("API: retrying GET ") + endpoint +
                    QStringLiteral(" after a dropped connection"));
            Q_EMIT requestStarted();
            // A fresh request, so a token renewed in the meantime is used,
            // to the server the first one went to.
            QNetworkRequest again = buildRequest(endpoint);
            again.setUrl(url);
            handleReply(m_accessManager.get(again), callback);
            return;
        }
        if (callback)
            callback(success, object);
    });
}

void ApiClient::post(const QString &endpoint, const QJsonObject &body, Callback callback)
{
    Q_EMIT requestStarted();
    const QByteArray data = QJsonDocument(body).toJson(QJsonDocument::Indented);
    handleReply(m_accessManager.post(buildRequest(endpoint), data), std::move(callback));
}

void ApiClient::put(const QString &endpoint, const QJsonObject &body, Callback callback)
{
    Q_EMIT requestStarted();
    const QByteArray data = QJsonDocument(body).toJson(QJsonDocument::Indented);
    handleReply(m_accessManager.put(buildRequest(endpoint), data), std::move(callback));
}

void ApiClient::del(const QString &endpoint, Callback callback)
{
    Q_EMIT requestStarted();
    handleReply(m_accessManager.deleteResource(buildRequest(endpoint)), std::move(callback));
}

void ApiClient::handleReply(QNetworkReply *reply, Callback callback)
{
    // Without a limit a server that accepts and never answers would keep the
    // callback (and whatever waits for it, such as a sign-out) pending for
    // ever. The limit counts from the last sign of progress, and unlike Qt's
    // own transfer timeout it also covers the request after a redirect.
    if (m_transferTimeoutMs > 0) {
        auto *timeout = new QTimer(reply);
        timeout->setSingleShot(true);
        timeout->setInterval(m_transferTimeoutMs);
        connect(timeout, &QTimer::timeout, reply, &QNetworkReply::abort);
        const auto restart = [timeout] { timeout->start(); };
        connect(reply, &QNetworkReply::downloadProgress, timeout, restart);
        connect(reply, &QNetworkReply::uploadProgress, timeout, restart);
        connect(reply, &QNetworkReply::redirectAllowed, timeout, restart);
        timeout->start();
    }
    const QUrl origin = reply->url();
    connect(reply, &QNetworkReply::redirected, this,
            [this, reply, origin](const QUrl &target) { onRedirected(reply, origin, target); });
    const QByteArray sentToken = reply->request().rawHeader("Authorization");
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, sentToken, callback = std::move(callback)] {
                onReplyFinished(reply, sentToken, callback);
            });
}

void ApiClient::onRedirected(QNetworkReply *reply, const QUrl &origin, const QUrl &target)
{
    if (sameOrigin(origin, target)) {
        Q_EMIT reply->redirectAllowed();
        return;
    }
    logWarning(QStringLiteral("API: refused a redirect from %1 to another server (%2)")
                   .arg(origin.host(), target.host()));
    // Ends the transfer; the caller sees a failure with the redirect's status.
    reply->abort();
}

void ApiClient::onReplyFinished(QNetworkReply *reply, const QByteArray &sentToken,
                                const Callback &callback)
{
    reply->deleteLater();
    Q_EMIT requestFinished();

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // An aborted reply (time limit, refused redirect) is closed already.
    QJsonObject object = reply->isOpen() ? parseObject(reply->readAll()) : QJsonObject();

    if (reply->error() != QNetworkReply::NoError) {
        const QString error = reply->errorString();
        logError(QStringLiteral("API error [%1]: %2").arg(status).arg(error));
        object.insert(QStringLiteral("_status"), status);
        // A 401 for a token that has been renewed since the request went out
        // needs no further refresh: a burst of such replies starts only one.
        if (status == 401 && sentToken == currentAuthorization())
            Q_EMIT unauthorized();
        Q_EMIT networkError(error);
        if (callback)
            callback(false, object);
        return;
    }
    if (callback)
        callback(true, object);
}

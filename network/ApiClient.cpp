#include "network/ApiClient.h"

#include "core/Localization.h"
#include "core/Log.h"
#include "network/PostBody.h"
#include "network/SessionManager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QtConcurrent/QtConcurrentRun>
#include <QTimer>

namespace {

// A refused token is renewed by the sign-in service, and any other 4xx is
// an answer the caller acts on (a chat device removed elsewhere, a name
// taken): only a failure without an answer, or the server's own fault, is
// an error of its own.
LogLevel failureLogLevel(int status)
{
    if (status == 401)
        return LogLevel::Info;
    if (status >= 400 && status < 500)
        return LogLevel::Warn;
    return LogLevel::Error;
}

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

// Why ApiClient itself aborted a reply; kept on the reply for its end.
const char *const kAbortReason = "quarnsAbortReason";
const char *const kReplyLimit = "quarnsReplyLimit";
// The whole request (its body too) was handed to the connection.
const char *const kRequestSent = "quarnsRequestSent";
constexpr qint64 kReadBufferMargin = 256 * 1024;
using AbortReason = ApiClient::AbortReason;

// The key of a failure's object that names an abort of the client's own.
const QLatin1String kAbortedKey("_aborted");
// The key of a failure's object that says the request had left whole.
const QLatin1String kSentKey("_sent");

QString abortReasonName(AbortReason reason)
{
    switch (reason) {
    case AbortReason::None:
        break;
    case AbortReason::Stalled:
        return QStringLiteral("stalled");
    case AbortReason::TooSlow:
        return QStringLiteral("too_slow");
    case AbortReason::TooLarge:
        return QStringLiteral("too_large");
    }
    return {};
}

// Aborts the reply for the first reason given; a later one does not replace
// it.
void abortFor(QNetworkReply *reply, AbortReason reason)
{
    if (reply->property(kAbortReason).toInt() == int(AbortReason::None))
        reply->setProperty(kAbortReason, int(reason));
    if (reply->isRunning())
        reply->abort();
}

// Stops a reply that holds (or announces) more than its limit; a reply
// stopped for another reason already stays stopped for that one.
void stopTooLarge(QNetworkReply *reply, qint64 limit)
{
    if (reply->property(kAbortReason).toInt() != int(AbortReason::None))
        return;
    logWarning(QStringLiteral("API: reply from %1 exceeds %2 bytes - aborted")
                   .arg(reply->url().path().left(200))
                   .arg(limit));
    abortFor(reply, AbortReason::TooLarge);
}

// The running pace of one reply's answer.
struct PaceWatch {
    TransferPace pace;
    QElapsedTimer clock;
    qint64 received = 0;
};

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
    // The one client is a static and outlives the application object, but
    // the access manager's worker thread must end while that still exists:
    // an event it delivers afterwards crashes the process at exit.
    qAddPostRoutine(&ApiClient::releaseNetwork);
}

void ApiClient::releaseNetwork()
{
    instance().m_accessManager.clearConnectionCache();
    // Nothing delivers them any more; what their callbacks hold goes while
    // the application object still exists.
    instance().m_deliveries.clear();
}

ApiClient::AbortReason ApiClient::abortReason(const QJsonObject &failure)
{
    const QString name = failure.value(kAbortedKey).toString();
    for (AbortReason reason : {AbortReason::Stalled, AbortReason::TooSlow, AbortReason::TooLarge}) {
        if (name == abortReasonName(reason))
            return reason;
    }
    return AbortReason::None;
}

bool ApiClient::requestWentOut(const QJsonObject &failure)
{
    return failure.value(kSentKey).toBool(false);
}

void ApiClient::setBaseUrl(const QString &url)
{
    QString stored = url;
    while (stored.endsWith(QLatin1Char('/')))
        stored.chop(1);
    m_baseUrl = stored;
    SessionManager::instance().setApiOrigin(m_baseUrl);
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
    get(endpoint, std::move(callback), 0);
}

void ApiClient::get(const QString &endpoint, Callback callback, qint64 maxReplyBytes)
{
    Q_EMIT requestStarted();
    QNetworkReply *reply = m_accessManager.get(buildRequest(endpoint));
    const QUrl url = reply->url();
    handleReply(
        reply,
        [this, endpoint, url, callback, maxReplyBytes](bool success, const QJsonObject &object) {
            if (!success && object.value(QLatin1String("_status")).toInt() == 0) {
                logInfo(QStringLiteral("API: retrying GET ") + endpoint +
                        QStringLiteral(" after a dropped connection"));
                Q_EMIT requestStarted();
                // A fresh request, so a token renewed in the meantime is used,
                // to the server the first one went to.
                QNetworkRequest again = buildRequest(endpoint);
                again.setUrl(url);
                handleReply(m_accessManager.get(again), callback, maxReplyBytes);
                return;
            }
            if (callback)
                callback(success, object);
        },
        maxReplyBytes);
}

void ApiClient::post(const QString &endpoint, const QJsonObject &body, Callback callback)
{
    Q_EMIT requestStarted();
    // Handed over once: the network layer may not repeat it on its own.
    auto *data = new PostBody(QJsonDocument(body).toJson(QJsonDocument::Indented));
    QNetworkRequest request = buildRequest(endpoint);
    request.setHeader(QNetworkRequest::ContentLengthHeader, data->size());
    request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    QNetworkReply *reply = m_accessManager.post(request, data);
    data->setParent(reply);
    data->setReply(reply);
    handleReply(reply, std::move(callback));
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

void ApiClient::handleReply(QNetworkReply *reply, Callback callback, qint64 maxReplyBytes)
{
    const qint64 limit = maxReplyBytes > 0 ? maxReplyBytes : m_maxReplyBytes;
    // The network stack would otherwise collect any body in memory. The
    // announced length is known with the headers, so a reply that announces
    // too much is stopped before its body is read.
    // A body that arrived whole before it could be stopped is still refused
    // when the reply ends.
    reply->setProperty(kReplyLimit, limit);
    // The network thread reads on while the GUI thread is busy, and the
    // checks below run only when it is free again: a read buffer a little
    // past the limit stops the reading there, however late they run. The
    // network thread hands the body over in blocks (of at most 64 KiB) and
    // may stop up to one block short of the buffer's size, so the margin
    // lets it always stop past the limit, where the checks see it.
    if (limit > 0)
        reply->setReadBufferSize(limit + kReadBufferMargin);
    // A request with a body has gone out once all of it went to the
    // connection; a failure before that means the server never saw it.
    connect(reply, &QNetworkReply::uploadProgress, reply, [reply](qint64 sent, qint64 total) {
        if (total > 0 && sent >= total)
            reply->setProperty(kRequestSent, true);
    });
    // Progress may not be reported for the first bytes, so the headers are
    // looked at on their own.
    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, limit] {
        bool known = false;
        const qint64 announced =
            reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (limit > 0 && known && announced > limit)
            stopTooLarge(reply, limit);
    });
    connect(reply, &QNetworkReply::downloadProgress, reply,
            [reply, limit](qint64 received, qint64 total) {
                if (limit > 0 && (received > limit || total > limit))
                    stopTooLarge(reply, limit);
            });
    // Progress is told at most every so often, and not for the last bytes
    // the read buffer lets in, after which nothing more comes; every arrival
    // is told here. Nothing is read before the end, so what is available is
    // what arrived.
    connect(reply, &QNetworkReply::readyRead, reply, [reply, limit] {
        if (limit > 0 && reply->bytesAvailable() > limit)
            stopTooLarge(reply, limit);
    });
    // Unlike the idle limit below, the pace is not kept by a byte now and
    // then: a server that drips its answer fails at the end of a window.
    if (TransferPace(m_minimumPace).isEnabled()) {
        auto watch = std::make_shared<PaceWatch>();
        watch->pace = TransferPace(m_minimumPace);
        watch->clock.start();
        auto *check = new QTimer(reply);
        check->setSingleShot(true);
        connect(check, &QTimer::timeout, reply, [reply, watch, check] {
            if (!reply->isRunning())
                return;
            const qint64 now = watch->clock.elapsed();
            if (!watch->pace.keepsPace(now, watch->received)) {
                logWarning(QStringLiteral("API: reply from %1 arrives too slowly - aborted")
                               .arg(reply->url().path().left(200)));
                abortFor(reply, AbortReason::TooSlow);
                return;
            }
            check->start(int(watch->pace.msUntilWindowEnds(now)));
        });
        connect(reply, &QNetworkReply::downloadProgress, check, [watch, check](qint64 received) {
            watch->received = std::max(watch->received, received);
            if (received > 0 && !watch->pace.isRunning()) {
                watch->pace.restart(watch->clock.elapsed(), received);
                check->start(int(watch->pace.floor().windowMs));
            }
        });
    }
    // Without a limit a server that accepts and never answers would keep the
    // callback (and whatever waits for it, such as a sign-out) pending for
    // ever. The limit counts from the last sign of progress, and unlike Qt's
    // own transfer timeout it also covers the request after a redirect.
    if (m_transferTimeoutMs > 0) {
        auto *timeout = new QTimer(reply);
        timeout->setSingleShot(true);
        timeout->setInterval(m_transferTimeoutMs);
        connect(timeout, &QTimer::timeout, reply, [reply] {
            if (!reply->isRunning())
                return;
            logWarning(QStringLiteral("API: nothing arrived from %1 in time - aborted")
                           .arg(reply->url().path().left(200)));
            abortFor(reply, AbortReason::Stalled);
        });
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

    auto reason = AbortReason(reply->property(kAbortReason).toInt());
    const qint64 limit = reply->property(kReplyLimit).toLongLong();
    if (reason == AbortReason::None && limit > 0 && reply->isOpen() &&
        reply->bytesAvailable() > limit) {
        logWarning(QStringLiteral("API: reply from %1 exceeds %2 bytes - aborted")
                       .arg(reply->url().path().left(200))
                       .arg(limit));
        reason = AbortReason::TooLarge;
    }
    // A reply cut off for its time came without a complete answer, whatever
    // status its headers named.
    const bool cutOff = reason == AbortReason::Stalled || reason == AbortReason::TooSlow;
    const int status =
        cutOff ? 0 : reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // An aborted reply (time limit, refused redirect, too large) is closed
    // already; what it held is never parsed.
    const QByteArray body =
        reply->isOpen() && reason == AbortReason::None ? reply->readAll() : QByteArray();

    if (reply->error() != QNetworkReply::NoError || reason != AbortReason::None) {
        QString error;
        switch (reason) {
        case AbortReason::None:
            // The network layer wanted to send it again itself.
            error = reply->error() == QNetworkReply::ContentReSendError
                        ? QStringLiteral("The connection closed before an answer came")
                        : reply->errorString();
            break;
        case AbortReason::Stalled:
            error = QStringLiteral("Nothing arrived for %1 ms").arg(m_transferTimeoutMs);
            break;
        case AbortReason::TooSlow:
            error = QStringLiteral("The reply arrived slower than %1 bytes per second")
                        .arg(m_minimumPace.bytesPerSecond);
            break;
        case AbortReason::TooLarge:
            error = QStringLiteral("The reply is larger than %1 bytes").arg(limit);
            break;
        }
        logMessage(failureLogLevel(status),
                   QStringLiteral("API error [%1]: %2").arg(status).arg(error));
        QJsonObject object = parseObject(body);
        object.insert(QStringLiteral("_status"), status);
        if (reason != AbortReason::None)
            object.insert(kAbortedKey, abortReasonName(reason));
        // Only a failure without an answer leaves it open what the server
        // did.
        if (status == 0 && reply->property(kRequestSent).toBool())
            object.insert(kSentKey, true);
        // A 401 for a token that has been renewed since the request went out
        // needs no further refresh: a burst of such replies starts only one.
        const bool refused = status == 401 && sentToken == currentAuthorization();
        deliver([this, refused, error, object, callback] {
            if (refused)
                Q_EMIT unauthorized();
            Q_EMIT networkError(error);
            if (callback)
                callback(false, object);
        });
        return;
    }
    if (body.size() < kParseOnWorkerBytes) {
        deliver([object = parseObject(body), callback] {
            if (callback)
                callback(true, object);
        });
        return;
    }
    auto delivery = std::make_shared<Delivery>();
    m_deliveries.push_back(delivery);
    auto *watcher = new QFutureWatcher<QJsonObject>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, delivery, callback] {
        watcher->deleteLater();
        // Taken out of the future, so the object is not also kept there.
        delivery->run = [object = watcher->future().takeResult(), callback] {
            if (callback)
                callback(true, object);
        };
        delivery->ready = true;
        deliverReady();
    });
    watcher->setFuture(QtConcurrent::run([body] { return parseObject(body); }));
}

void ApiClient::deliver(std::function<void()> run)
{
    auto delivery = std::make_shared<Delivery>();
    delivery->ready = true;
    delivery->run = std::move(run);
    m_deliveries.push_back(std::move(delivery));
    deliverReady();
}

void ApiClient::deliverReady()
{
    while (!m_deliveries.empty() && m_deliveries.front()->ready) {
        // Taken off first: a callback that runs an event loop delivers the
        // next ones from there.
        const std::function<void()> run = std::move(m_deliveries.front()->run);
        m_deliveries.pop_front();
        run();
    }
}

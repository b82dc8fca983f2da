#pragma once

#include "core/TransferPace.h"

#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QObject>
#include <QString>

#include <deque>
#include <functional>
#include <memory>

class QNetworkReply;

// The one HTTP client for the maker's web API. A caller names an endpoint
// ("/api/games/library?per_page=50"), optionally a JSON body, and a callback;
// the callback runs exactly once, on the GUI thread, with a success flag and
// the reply's JSON object. Callbacks run in the order the replies finished;
// a large body is parsed on a worker thread meanwhile. A failed reply carries "_status" (the HTTP
// status, 0 when no complete answer came) beside the server's "message", and "_aborted" when the
// client gave the request up itself (see abortReason()), and "_sent" when no answer came to a
// request that had left whole (see requestWentOut()). A 401 also raises unauthorized()
// before the callback runs; a GET that got no answer is sent once more. A 401 raises unauthorized()
// only while the token it was sent with is still the session's token.
class ApiClient : public QObject {
    Q_OBJECT

public:
    using Callback = std::function<void(bool success, const QJsonObject &reply)>;

    // A request that receives nothing for this long (before its answer or in
    // the middle of it) is given up as a failure without answer.
    static constexpr int kDefaultTransferTimeoutMs = 30000;
    // Once the answer's first bytes are in, it must keep on average this
    // pace over each window, or it is given up as a failure without answer
    // (a server that drips bytes). A slow but steady line passes.
    static constexpr TransferPace::Floor kDefaultMinimumPace{1024, 30000};
    // A reply body larger than this is aborted and reported as a failure
    // without reading the rest.
    static constexpr qint64 kDefaultMaxReplyBytes = 16 * 1024 * 1024;
    // A successful reply's body of at least this size is parsed on a worker
    // thread (a game's file list takes several milliseconds).
    static constexpr qint64 kParseOnWorkerBytes = 64 * 1024;

    static ApiClient &instance();

    void setBaseUrl(const QString &url);
    QString baseUrl() const { return m_baseUrl; }

    // Tests shorten it; 0 switches the limit off.
    void setTransferTimeout(int milliseconds) { m_transferTimeoutMs = milliseconds; }
    int transferTimeout() const { return m_transferTimeoutMs; }
    // Tests shorten the window; a floor of 0 switches the rule off.
    void setMinimumPace(TransferPace::Floor floor) { m_minimumPace = floor; }
    void setMaxReplySize(qint64 bytes) { m_maxReplyBytes = bytes; }
    qint64 maxReplySize() const { return m_maxReplyBytes; }

    Q_INVOKABLE void get(const QString &endpoint, ApiClient::Callback callback);
    // For the few lists that can be long: a reply may hold up to
    // maxReplyBytes instead of the usual limit.
    void get(const QString &endpoint, ApiClient::Callback callback, qint64 maxReplyBytes);
    Q_INVOKABLE void post(const QString &endpoint, const QJsonObject &body,
                          ApiClient::Callback callback);
    Q_INVOKABLE void put(const QString &endpoint, const QJsonObject &body,
                         ApiClient::Callback callback);
    Q_INVOKABLE void del(const QString &endpoint, ApiClient::Callback callback);

    // Why the client gave a request up itself, read from a failure's object.
    enum class AbortReason {
        None,     // the network or the server ended it
        Stalled,  // nothing arrived for the transfer timeout
        TooSlow,  // the answer fell below the minimum pace
        TooLarge, // the answer was larger than the reply limit
    };
    static AbortReason abortReason(const QJsonObject &failure);
    // Whether a request with a body that got no answer (a "_status" of 0)
    // had left whole before it failed ("_sent" in the failure's object): the
    // server may then have acted on it, or not. Without the mark it failed
    // before all of it was sent (no connection at all).
    static bool requestWentOut(const QJsonObject &failure);

Q_SIGNALS:
    void requestStarted();
    void requestFinished();
    void networkError(const QString &error);
    void unauthorized();

private:
    explicit ApiClient(QObject *parent = nullptr);
    // Ends the access manager's thread and connections; run as the
    // application object goes.
    static void releaseNetwork();

    // A finished reply whose callback has not run yet.
    struct Delivery {
        bool ready = false;
        std::function<void()> run;
    };

    QNetworkRequest buildRequest(const QString &endpoint) const;
    void handleReply(QNetworkReply *reply, Callback callback, qint64 maxReplyBytes = 0);
    void onReplyFinished(QNetworkReply *reply, const QByteArray &sentToken,
                         const Callback &callback);
    void onRedirected(QNetworkReply *reply, const QUrl &origin, const QUrl &target);
    // Runs the callback now, or after those of earlier replies still parsed.
    void deliver(std::function<void()> run);
    void deliverReady();

    QNetworkAccessManager m_accessManager;
    QString m_baseUrl;
    int m_transferTimeoutMs = kDefaultTransferTimeoutMs;
    TransferPace::Floor m_minimumPace = kDefaultMinimumPace;
    qint64 m_maxReplyBytes = kDefaultMaxReplyBytes;
    // In the order the replies finished.
    std::deque<std::shared_ptr<Delivery>> m_deliveries;
};

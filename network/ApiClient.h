#pragma once

#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QObject>
#include <QString>

#include <functional>

class QNetworkReply;

// The one HTTP client for the maker's web API. A caller names an endpoint
// ("/api/games/library?per_page=50"), optionally a JSON body, and a callback;
// the callback runs exactly once, on the GUI thread, with a success flag and
// the reply's JSON object. A failed reply carries "_status" (the HTTP status,
// 0 when no answer came) beside the server's "message". A 401 also raises
// unauthorized() before the callback runs; a GET that got no answer is sent
// once more. A 401 raises unauthorized() only while the token it was sent
// with is still the session's token.
class ApiClient : public QObject {
    Q_OBJECT

public:
    using Callback = std::function<void(bool success, const QJsonObject &reply)>;

    // A request that has not finished after this long (no byte received) is
    // given up as a failure without answer.
    static constexpr int kDefaultTransferTimeoutMs = 30000;

    static ApiClient &instance();

    void setBaseUrl(const QString &url);
    QString baseUrl() const { return m_baseUrl; }

    // Tests shorten it; 0 switches the limit off.
    void setTransferTimeout(int milliseconds) { m_transferTimeoutMs = milliseconds; }
    int transferTimeout() const { return m_transferTimeoutMs; }

    Q_INVOKABLE void get(const QString &endpoint, ApiClient::Callback callback);
    Q_INVOKABLE void post(const QString &endpoint, const QJsonObject &body,
                          ApiClient::Callback callback);
    Q_INVOKABLE void put(const QString &endpoint, const QJsonObject &body,
                         ApiClient::Callback callback);
    Q_INVOKABLE void del(const QString &endpoint, ApiClient::Callback callback);

Q_SIGNALS:
    void requestStarted();
    void requestFinished();
    void networkError(const QString &error);
    void unauthorized();

private:
    explicit ApiClient(QObject *parent = nullptr);

    QNetworkRequest buildRequest(const QString &endpoint) const;
    void handleReply(QNetworkReply *reply, Callback callback);
    void onReplyFinished(QNetworkReply *reply, const QByteArray &sentToken,
                         const Callback &callback);
    void onRedirected(QNetworkReply *reply, const QUrl &origin, const QUrl &target);

    QNetworkAccessManager m_accessManager;
    QString m_baseUrl;
    int m_transferTimeoutMs = kDefaultTransferTimeoutMs;
};

#pragma once

#include "devserver/DevAccounts.h"

#include <QHash>
#include <QHttpServerResponder>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QTcpSocket>
#include <QtHttpServer/QAbstractHttpServer>
#include <QUrlQuery>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class DevArea;
class DevWebSocketHub;

// One request as the handlers and the tests see it.
struct DevRequest {
    QByteArray method; // "GET", "POST", ...
    QString path;      // without the query
    QUrlQuery query;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QJsonObject json;              // the body when it is a JSON object
    QRegularExpressionMatch match; // captures of the route pattern
    QByteArray bearer;             // token of "Authorization: Bearer ..."
    int userId = 0;                // user of a valid access token, else 0

    QByteArray header(const QByteArray &name) const;
};

// A JSON answer. The body is sent as given; an empty object is "{}".
struct DevReply {
    int status = 200;
    QJsonObject body;
    QList<QPair<QByteArray, QByteArray>> headers;

    static DevReply ok(const QJsonObject &body = {}) { return {200, body, {}}; }
    static DevReply error(int status, const QString &message);
};

// Test control for the requests that match: a chosen answer, a delay, no
// answer at all, or a dropped connection.
struct DevOverride {
    int status = 0;   // 0: the route's own answer
    QJsonObject body; // used with status
    int delayMs = 0;  // answer (the route's or the override's) later
    bool neverAnswer = false;
    bool dropConnection = false;
    int times = -1; // -1: until cleared; else this many requests
    // The request waits, unanswered, until releaseHeld(); then it is
    // answered as if it had just come (route or override answer).
    bool hold = false;
    // With hold: a server that stalled rather than went away. A request
    // whose client gave up waiting is still acted on at its release (by
    // its route); the answer goes nowhere.
    bool actOnAbandoned = false;
    // Answer with these bytes as the body, as given (a web page, broken
    // text), with `status` or 200. A larger announcedLength promises more
    // than comes; with dripBytes, the body follows the headers that many
    // bytes every dripEveryMs.
    std::optional<QByteArray> rawBody;
    qint64 announcedLength = -1;
    int dripBytes = 0;
    int dripEveryMs = 0;

    // The chosen status and body, by default for the next request only.
    static DevOverride answer(int status, const QJsonObject &body = {}, int times = 1)
    {
        DevOverride o;
        o.status = status;
        o.body = body;
        o.times = times;
        return o;
    }
};

// In-memory stand-in for the maker's web API and WebSocket server on
// loopback. Areas (sign-in, games, friends, ...) add their routes, state and
// channel messages; tests drive it in-process, scripts/run as a program.
class DevServer : public QAbstractHttpServer {
    Q_OBJECT
public:
    struct Options {
        bool demoData = true;
    };

    using Handler = std::function<DevReply(const DevRequest &)>;
    // For answers that are not one JSON body (files, streams). The handler
    // answers through the responder whenever it likes.
    using RawHandler = std::function<void(const DevRequest &, QHttpServerResponder &&)>;

    explicit DevServer(QObject *parent = nullptr);
    DevServer(Options options, QObject *parent = nullptr);
    ~DevServer() override;

    // Listens on 127.0.0.1; port 0 picks a free one. Returns the port or 0.
    quint16 start(quint16 port = 0);
    // Listens with TLS instead (certificate and key of the configuration);
    // addresses then start with "https://".
    quint16 startTls(const QSslConfiguration &tls, quint16 port = 0);
    quint16 port() const { return m_port; }
    QString apiUrl() const; // "http://127.0.0.1:<port>" (or https)
    QString wsUrl() const;  // "ws://127.0.0.1:<port>/ws"

    // Wraps a handler of an endpoint that needs a signed-in user: requests
    // without a valid access token get 401 "Unauthenticated.".
    static Handler signedIn(Handler handler);

    // The pattern is matched against the whole path ("^...$" is implied).
    void route(const QByteArray &method, const QString &pattern, Handler handler);
    void routeRaw(const QByteArray &method, const QString &pattern, RawHandler handler);

    // Path is exact, or a prefix when it ends in "*". Method "*" is any.
    void setOverride(const QByteArray &method, const QString &path, const DevOverride &o);
    void clearOverrides();

    // Held answers (DevOverride::hold) waiting for release, and their release
    // in the order the requests came; method "*" and a path ending in "*" as
    // for overrides. Returns the number released.
    int heldCount(const QByteArray &method = "*", const QString &path = QStringLiteral("*")) const;
    int releaseHeld(const QByteArray &method = "*", const QString &path = QStringLiteral("*"));

    // Every request received, oldest first.
    const QList<DevRequest> &requests() const { return m_requests; }
    QList<DevRequest> requestsTo(const QByteArray &method, const QString &path) const;
    void clearRequests() { m_requests.clear(); }

    DevAccounts &accounts() { return m_accounts; }
    DevWebSocketHub &hub() { return *m_hub; }

    template <typename Area>
    Area *area() const
    {
        for (const auto &a : m_areas) {
            if (auto *typed = dynamic_cast<Area *>(a.get()))
                return typed;
        }
        return nullptr;
    }
    void addArea(std::unique_ptr<DevArea> area);

    // Answers a raw route's request after delayMs (at once for 0 or less),
    // unless the client has gone by then.
    void answerLater(QHttpServerResponder &&responder, int delayMs, std::function<DevReply()> make);

    const Options &options() const { return m_options; }

Q_SIGNALS:
    void requestReceived(const QByteArray &method, const QString &path);
    // A request was held by an override with `hold`.
    void requestHeld(const QByteArray &method, const QString &path);

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    struct Route {
        QByteArray method;
        QRegularExpression pattern;
        Handler handler;
        RawHandler raw;
    };
    struct OverrideEntry {
        QByteArray method;
        QString path;
        DevOverride value;
    };

    struct HeldRequest {
        QByteArray method;
        QString path;
        std::function<void()> release;
    };

    DevRequest makeRequest(const QHttpServerRequest &request) const;
    // The route of the request, with the pattern's captures put into it;
    // null when none matches.
    const Route *findRoute(DevRequest &dev) const;
    void dispatch(DevRequest dev, const DevOverride &control, QHttpServerResponder &&responder);
    OverrideEntry *findOverride(const QByteArray &method, const QString &path);
    void answer(QHttpServerResponder &&responder, const DevReply &reply);
    void answerRaw(QHttpServerResponder &&responder, const DevOverride &control);

    Options m_options;
    quint16 m_port = 0;
    bool m_tls = false;
    QList<Route> m_routes;
    QList<OverrideEntry> m_overrides;
    QList<DevRequest> m_requests;
    DevAccounts m_accounts;
    DevWebSocketHub *m_hub;
    std::vector<std::unique_ptr<DevArea>> m_areas;
    // Responders whose answer comes later (or never); kept so the connection
    // stays open.
    std::vector<std::shared_ptr<QHttpServerResponder>> m_parked;
    std::vector<HeldRequest> m_held;
};

// One part of the service (sign-in, games, friends, ...): its routes,
// channel messages and state. Added once, in installAreas().
class DevArea {
public:
    virtual ~DevArea() = default;
    virtual void install(DevServer &server) = 0;
    // Demo content for scripts/run and tests that want a populated service.
    virtual void seedDemo(DevServer &server) {}
};

// The list of areas; each area adds itself here.
void installAreas(DevServer &server);

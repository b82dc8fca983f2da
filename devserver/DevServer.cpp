/*
 * Runs a loopback HTTP server whose areas register the routes and whose tests can override the
 * replies. handleRequest turns each plain request into a DevRequest, logs it and applies the first
 * matching override, which may drop, park or hold it. Otherwise dispatch chooses a canned reply or
 * a route's handler, and answer, answerLater or answerRaw writes the result. WebSocket upgrades
 * bypass all this and end up at the hub. Areas are installed, and demo data seeded, in the
 * constructor, before start begins to listen.
 */
#include "devserver/DevServer.h"

#include "devserver/DevWebSocketHub.h"

#include <QHttpServerRequest>
#include <QJsonDocument>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>

namespace {

QByteArray methodName(QHttpServerRequest::Method method)
{
    switch (method) {
    case QHttpServerRequest::Method::Get:
        return "GET";
    case QHttpServerRequest::Method::Post:
        return "POST";
    case QHttpServerRequest::Method::Put:
        return "PUT";
    case QHttpServerRequest::Method::Delete:
        return "DELETE";
    case QHttpServerRequest::Method::Head:
        return "HEAD";
    case QHttpServerRequest::Method::Patch:
        return "PATCH";
    case QHttpServerRequest::Method::Options:
        return "OPTIONS";
    // Other methods share one name, so they can be matched only as "OTHER" or through a "*"
    // override.
    default:
        return "OTHER";
    }
}

} // namespace

QByteArray DevRequest::header(const QByteArray &name) const
{
    // The first header of that name wins if it is repeated; a missing one gives an empty value.
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return {};
}

DevReply DevReply::error(int status, const QString &message)
{
    return {status, QJsonObject{{"message", message}}, {}};
}

DevServer::DevServer(QObject *parent)
    : DevServer(Options{}, parent)
{
}

DevServer::DevServer(Options options, QObject *parent)
    : QAbstractHttpServer(parent)
    , m_options(options)
    , m_hub(new DevWebSocketHub(this))
{
    connect(this, &QAbstractHttpServer::newWebSocketConnection, this, [this] {
        // Drains the whole queue, in case several connections are waiting when the signal is
        // handled.
        while (hasPendingWebSocketConnections())
            m_hub->adopt(nextPendingWebSocketConnection());
    });
    installAreas(*this);
    if (m_options.demoData) {
        // Seeding waits until every area is installed, and follows the same order, so an area can
        // build on what earlier ones seeded.
        for (const auto &area : m_areas)
            area->seedDemo(*this);
    }
}

DevServer::~DevServer() = default;

void DevServer::addArea(std::unique_ptr<DevArea> area)
{
    area->install(*this);
    m_areas.push_back(std::move(area));
}

quint16 DevServer::start(quint16 port)
{
    // Port 0 lets the system choose, so the returned port is the one to use; a result of 0 means
    // listening failed. It must be stored before apiUrl is called below.
    m_port = listen(QHostAddress::LocalHost, port);
    // Pictures this host serves itself are named by a path until the
    // address is known.
    if (m_port != 0) {
        for (int id : m_accounts.userIds()) {
            DevUser *user = m_accounts.user(id);
            if (user->avatarUrl.startsWith(QLatin1Char('/')))
                user->avatarUrl = apiUrl() + user->avatarUrl;
        }
    }
    return m_port;
}

quint16 DevServer::startTls(const QSslConfiguration &tls, quint16 port)
{
    sslSetup(tls);
    // Set before start, because start already builds picture addresses from apiUrl and they need
    // the https scheme.
    m_tls = true;
    return start(port);
}

QString DevServer::apiUrl() const
{
    return (m_tls ? QStringLiteral("https://127.0.0.1:%1") : QStringLiteral("http://127.0.0.1:%1"))
        .arg(m_port);
}

QString DevServer::wsUrl() const
{
    return QStringLiteral("ws://127.0.0.1:%1/ws").arg(m_port);
}

DevServer::Handler DevServer::signedIn(Handler handler)
{
    // User id 0 is what the token lookup gives for an unknown token, so a wrapped handler can
    // count on a non-zero id.
    return [handler = std::move(handler)](const DevRequest &r) {
        if (r.userId == 0)
            return DevReply::error(401, QStringLiteral("Unauthenticated."));
        return handler(r);
    };
}

void DevServer::route(const QByteArray &method, const QString &pattern, Handler handler)
{
    // Anchoring makes the pattern cover the whole path: "/a" does not match "/a/b". The raw
    // handler stays empty, which is how dispatch tells the two kinds of route apart.
    m_routes.append(Route{method,
                          QRegularExpression(QRegularExpression::anchoredPattern(pattern)),
                          std::move(handler),
                          {}});
}

void DevServer::routeRaw(const QByteArray &method, const QString &pattern, RawHandler handler)
{
    // A raw handler receives the responder itself and has to write the reply, instead of returning
    // one.
    m_routes.append(Route{method,
                          QRegularExpression(QRegularExpression::anchoredPattern(pattern)),
                          {},
                          std::move(handler)});
}

void DevServer::setOverride(const QByteArray &method, const QString &path, const DevOverride &o)
{
    // Method and path are compared literally here, wildcards included. A replaced entry keeps its
    // place in the list, and so its priority in findOverride.
    for (OverrideEntry &e : m_overrides) {
        if (e.method == method && e.path == path) {
            e.value = o;
            return;
        }
    }
    m_overrides.append(OverrideEntry{method, path, o});
}

void DevServer::clearOverrides()
{
    m_overrides.clear();
}

QList<DevRequest> DevServer::requestsTo(const QByteArray &method, const QString &path) const
{
    QList<DevRequest> out;
    // Requests that were dropped or held are found too, since logging comes before the overrides.
    // Wildcards are not understood here.
    for (const DevRequest &r : m_requests) {
        if (r.method == method && r.path == path)
            out.append(r);
    }
    return out;
}

namespace {

bool matchesControl(const QByteArray &method, const QString &path, const QByteArray &wantMethod,
                    const QString &wantPath)
{
    if (wantMethod != "*" && wantMethod != method)
        return false;
    const bool prefix = wantPath.endsWith('*');
    return prefix ? path.startsWith(wantPath.chopped(1)) : path == wantPath;
}

} // namespace

int DevServer::heldCount(const QByteArray &method, const QString &path) const
{
    return int(std::count_if(m_held.cbegin(), m_held.cend(), [&](const HeldRequest &h) {
        return matchesControl(h.method, h.path, method, path);
    }));
}

int DevServer::releaseHeld(const QByteArray &method, const QString &path)
{
    // Matching entries leave m_held before any of them runs, because a release calls handlers and
    // slots that might change m_held during the loop. They run in order of arrival.
    std::vector<HeldRequest> released;
    for (auto it = m_held.begin(); it != m_held.end();) {
        if (matchesControl(it->method, it->path, method, path)) {
            released.push_back(std::move(*it));
            it = m_held.erase(it);
        } else {
            ++it;
        }
    }
    for (HeldRequest &held : released)
        held.release();
    return int(released.size());
}

DevServer::OverrideEntry *DevServer::findOverride(const QByteArray &method, const QString &path)
{
    // The first match in insertion order wins, so a broad pattern set earlier hides a narrower one
    // set later. The returned pointer is good only until m_overrides changes.
    for (OverrideEntry &e : m_overrides) {
        if (e.method != "*" && e.method != method)
            continue;
        const bool prefix = e.path.endsWith('*');
        if (prefix ? path.startsWith(e.path.chopped(1)) : path == e.path)
            return &e;
    }
    return nullptr;
}

DevRequest DevServer::makeRequest(const QHttpServerRequest &request) const
{
    DevRequest r;
    r.method = methodName(request.method());
    r.path = request.url().path();
    r.query = request.query();
    r.headers = request.headers();
    r.body = request.body();
    // A body that is not a JSON object gives an empty object here, while the raw bytes stay
    // available in r.body.
    r.json = QJsonDocument::fromJson(r.body).object();
    const QByteArray auth = r.header("Authorization");
    if (auth.startsWith("Bearer ")) {
        // Skips the seven characters of "Bearer ", including the space.
        r.bearer = auth.mid(7);
        r.userId = m_accounts.userForAccessToken(QString::fromLatin1(r.bearer));
    }
    return r;
}

bool DevServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    // Accepting an upgrade request without answering it hands the socket to
    // the WebSocket server.
    if (request.value("upgrade").compare("websocket", Qt::CaseInsensitive) == 0)
        return true;
    // Status line, headers and body go out as separate writes; without this
    // the last of them can wait for the client's delayed acknowledgement.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    DevRequest dev = makeRequest(request);
    m_requests.append(dev);
    Q_EMIT requestReceived(dev.method, dev.path);

    DevOverride control;
    if (OverrideEntry *entry = findOverride(dev.method, dev.path)) {
        // Copied first, because the entry may be removed just below. With times at 2, the first
        // request lowers it to 1 and the second to 0, which removes it; an entry set with 0 is
        // never used up.
        control = entry->value;
        if (entry->value.times > 0 && --entry->value.times == 0)
            m_overrides.removeAt(entry - m_overrides.data());
    }

    if (control.dropConnection) {
        socket->abort();
        return true;
    }
    QHttpServerResponder responder = makeResponder(request, socket);
    if (control.neverAnswer) {
        // Parked without a timer, so the client sees an open connection and no reply.
        m_parked.push_back(std::make_shared<QHttpServerResponder>(std::move(responder)));
        return true;
    }
    if (control.hold) {
        // The responder can only be moved, while a std::function needs a copyable callable, so a
        // shared pointer carries it. The QPointer turns null if the socket is destroyed during the
        // hold.
        auto parked = std::make_shared<QHttpServerResponder>(std::move(responder));
        QPointer<QTcpSocket> peer = socket;
        // The stored copy no longer holds, but its status, body and delay still apply on release.
        control.hold = false;
        m_held.push_back(HeldRequest{dev.method, dev.path, [this, dev, control, parked, peer] {
                                         if (peer &&
                                             peer->state() == QAbstractSocket::ConnectedState) {
                                             dispatch(dev, control, std::move(*parked));
                                             return;
                                         }
                                         // Captures are const in this lambda and findRoute writes
                                         // the match into its argument, so it needs a copy.
                                         DevRequest abandoned = dev;
                                         const Route *route = findRoute(abandoned);
                                         // Runs the handler for its effects alone and discards the
                                         // reply, as when a server finishes work for a client that
                                         // has left.
                                         if (control.actOnAbandoned && route && route->handler)
                                             route->handler(abandoned);
                                     }});
        // Emitted once the entry is stored, so a directly connected slot can already count or
        // release it.
        Q_EMIT requestHeld(dev.method, dev.path);
        return true;
    }
    dispatch(std::move(dev), control, std::move(responder));
    return true;
}

const DevServer::Route *DevServer::findRoute(DevRequest &dev) const
{
    // Routes are tried in the order they were added and the first match wins. Its captures are
    // left in dev.match for the handler.
    for (const Route &route : m_routes) {
        if (route.method != dev.method)
            continue;
        QRegularExpressionMatch m = route.pattern.match(dev.path);
        if (m.hasMatch()) {
            dev.match = m;
            return &route;
        }
    }
    return nullptr;
}

void DevServer::dispatch(DevRequest dev, const DevOverride &control,
                         QHttpServerResponder &&responder)
{
    const Route *matched = findRoute(dev);

    std::function<DevReply()> make;
    // The order of these checks sets the priority: raw body, fixed status, missing route, raw
    // handler, ordinary handler. The overrides come before the 404, so they also work for paths
    // without a route.
    if (control.rawBody) {
        answerRaw(std::move(responder), control);
        return;
    }
    if (control.status != 0) {
        const DevReply reply{control.status, control.body, {}};
        // The route's handler does not run in this case, so the request changes nothing on the
        // server.
        answerLater(std::move(responder), control.delayMs, [reply] { return reply; });
        return;
    }
    if (!matched) {
        answerLater(std::move(responder), control.delayMs,
                    [] { return DevReply::error(404, QStringLiteral("Not found")); });
        return;
    }
    if (matched->raw) {
        matched->raw(dev, std::move(responder));
        return;
    }
    Handler handler = matched->handler;
    // Handler and request are captured by value because a delayed reply outlives this call. The
    // handler runs when the delay ends, not when the request arrives.
    answerLater(std::move(responder), control.delayMs, [handler, dev] { return handler(dev); });
}

void DevServer::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    answer(makeResponder(request, socket), DevReply::error(404, QStringLiteral("Not found")));
}

void DevServer::answer(QHttpServerResponder &&responder, const DevReply &reply)
{
    const QByteArray body = QJsonDocument(reply.body).toJson(QJsonDocument::Compact);
    responder.writeStatusLine(QHttpServerResponder::StatusCode(reply.status));
    responder.writeHeader("Content-Type", "application/json");
    // Counted on the serialised UTF-8 bytes, not on characters.
    responder.writeHeader("Content-Length", QByteArray::number(body.size()));
    for (const auto &h : reply.headers)
        responder.writeHeader(h.first, h.second);
    responder.writeBody(body);
}

void DevServer::answerRaw(QHttpServerResponder &&responder, const DevOverride &control)
{
    const QByteArray body = *control.rawBody;
    // A length of 0 or more replaces the true one. Announcing 1000 for a 10-byte body leaves the
    // client waiting for 990 bytes.
    const qint64 length = control.announcedLength >= 0 ? control.announcedLength : body.size();
    responder.writeStatusLine(
        QHttpServerResponder::StatusCode(control.status ? control.status : 200));
    responder.writeHeader("Content-Type", "application/json");
    responder.writeHeader("Content-Length", QByteArray::number(length));
    if (control.dripBytes <= 0 || control.dripEveryMs <= 0) {
        responder.writeBody(body);
        return;
    }
    // Writing an empty body closes the header block, after which the pieces can go straight to the
    // socket.
    responder.writeBody(QByteArray());
    auto parked = std::make_shared<QHttpServerResponder>(std::move(responder));
    QPointer<QTcpSocket> socket = parked->socket();
    // The timer belongs to the socket and is destroyed with it, so no tick writes to a socket that
    // is gone.
    auto *timer = new QTimer(socket);
    auto sent = std::make_shared<qint64>(0);
    const int step = control.dripBytes;
    connect(timer, &QTimer::timeout, socket, [parked, socket, timer, body, sent, step] {
        // A 25-byte body with a step of 10 goes out as 10, 10 and 5 bytes, and the fourth tick
        // stops the timer. The first piece waits one full interval.
        if (*sent >= body.size()) {
            timer->stop();
            return;
        }
        socket->write(body.mid(*sent, step));
        *sent += step;
    });
    timer->start(control.dripEveryMs);
}

void DevServer::answerLater(QHttpServerResponder &&responder, int delayMs,
                            std::function<DevReply()> make)
{
    if (delayMs <= 0) {
        answer(std::move(responder), make());
        return;
    }
    // The socket has to be fetched before the responder is moved away on the next line.
    QPointer<QTcpSocket> socket = responder.socket();
    auto parked = std::make_shared<QHttpServerResponder>(std::move(responder));
    m_parked.push_back(parked);
    // With the server as context, the callback is cancelled if the server is destroyed first. make
    // runs only for a connected client, so a handler has no effect if the client left during the
    // delay.
    QTimer::singleShot(delayMs, this, [this, parked, socket, make] {
        // The client may have given up in the meantime.
        if (socket && socket->state() == QAbstractSocket::ConnectedState)
            answer(std::move(*parked), make());
        // Done whether or not a reply was sent, so finished requests do not pile up in m_parked.
        std::erase(m_parked, parked);
    });
}

/*
 * Loads the server list and measures how long servers take to answer. fetch replaces m_servers and
 * fills the choices and the model from it; ping walks that list, so it has nothing to probe before
 * a fetch has succeeded. An id stays in m_pingsInFlight from that walk until storePing, while its
 * address is found, passed through the filter, queued and probed. A finished probe starts the next
 * ones from the queue.
 */
#include "services/GameServers.h"

#include "network/ApiClient.h"
#include "services/PingProbe.h"
#include "services/ReplyGuard.h"
#include "services/ShownText.h"

#include <QHostInfo>
#include <QJsonArray>
#include <QJsonObject>

namespace {

QString replyMessage(const QJsonObject &reply, const QString &fallback)
{
    const QJsonValue message = reply.value(QStringLiteral("message"));
    return message.isString() && !message.toString().isEmpty() ? message.toString() : fallback;
}

} // namespace

GameServers::GameServers(QObject *parent)
    : QObject(parent)
    , m_model(new ServerListModel(this))
{
    // ping falls back to this clock while no other is set, and elapsed() has no meaning before
    // start().
    m_ownClock.start();
}

void GameServers::setPingAddressFilter(PingAddressFilter filter)
{
    m_pingFilter = std::move(filter);
}

void GameServers::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

void GameServers::fetch()
{
    ApiClient::instance().get(
        QStringLiteral("/api/servers"),
        whileAlive(this, [this](bool success, const QJsonObject &reply) {
            // The list, the choices and the model keep what the last successful reply gave.
            if (!success) {
                Q_EMIT failed(replyMessage(reply, QString()));
                return;
            }
            // The names and texts the views show, made fit to show once.
            m_servers = QJsonArray();
            for (const QJsonValue &value : reply.value(QStringLiteral("servers")).toArray())
                m_servers.append(value.isObject() ? QJsonValue(ShownText::server(value.toObject()))
                                                  : value);
            QVariantList choices;
            choices.reserve(m_servers.size());
            for (const QJsonValue &value : std::as_const(m_servers)) {
                const QJsonObject server = value.toObject();
                choices.append(QVariantMap{
                    {QStringLiteral("id"), server.value(QStringLiteral("id")).toVariant()},
                    {QStringLiteral("title"), server.value(QStringLiteral("title")).toString()},
                    {QStringLiteral("status"), server.value(QStringLiteral("status")).toString()}});
            }
            m_choices = choices;
            m_model->setServers(m_servers, m_pings);
            Q_EMIT listChanged();
            Q_EMIT loaded(m_servers);
        }));
}

void GameServers::ping()
{
    const qint64 now = m_clock ? m_clock() : m_ownClock.elapsed();
    // The flag lets the first pass through even when the clock still reads less than the interval.
    // The interval runs from the start of one pass to the start of the next.
    if (m_pingPassStarted && now - m_pingPassStartedAt < kPingPassIntervalMs)
        return;
    m_pingPassStarted = true;
    m_pingPassStartedAt = now;

    struct Named {
        QString id;
        quint16 port;
        bool tcp;
        QHostAddress address;
    };
    QList<Named> byAddress;
    for (const QJsonValue &value : std::as_const(m_servers)) {
        const QJsonObject server = value.toObject();
        const QJsonObject ping = server.value(QStringLiteral("ping")).toObject();
        const QString id = server.value(QStringLiteral("id")).toString();
        const QString host = ping.value(QStringLiteral("host")).toString();
        const int port = ping.value(QStringLiteral("port")).toInt();
        const bool tcp = ping.value(QStringLiteral("type")).toString() == QLatin1String("tcp");
        // A port that is missing or no number reads as 0 and is skipped; the upper bound keeps the
        // cast to quint16 from wrapping 65536 to 0. A server still in flight is not asked twice.
        if (id.isEmpty() || host.isEmpty() || port < 1 || port > 65535 ||
            m_pingsInFlight.contains(id))
            continue;
        // Only storePing takes the id out again, so every path from here has to end there. A
        // failed look-up does too: it brings no addresses and is stored as -1.
        m_pingsInFlight.insert(id);
        // A look-up of an address would only ask the name service for its
        // name (a reverse query per server) and give back the address.
        const QHostAddress address(host);
        if (!address.isNull()) {
            byAddress.append({id, quint16(port), tcp, address});
            continue;
        }
        QHostInfo::lookupHost(host, this, [this, id, port, tcp](const QHostInfo &info) {
            onLookedUp(id, quint16(port), tcp, info.addresses());
        });
    }
    // After the loop: a result recorded at once must not let a second record
    // with the same id through.
    for (const Named &server : std::as_const(byAddress))
        onLookedUp(server.id, server.port, server.tcp, {server.address});
}

void GameServers::onLookedUp(const QString &id, quint16 port, bool tcp,
                             const QList<QHostAddress> &found)
{
    QHostAddress address;
    // The first IPv4 address wins, wherever it stands in the list; without one, the first address
    // found is taken.
    for (const QHostAddress &a : found) {
        if (a.protocol() == QAbstractSocket::IPv4Protocol) {
            address = a;
            break;
        }
    }
    if (address.isNull() && !found.isEmpty())
        address = found.first();

    // Judged after the look-up, on the very address to be probed. A filter that was set replaces
    // isPingableAddress rather than adding to it.
    const bool allowed =
        !address.isNull() && (m_pingFilter ? m_pingFilter(address) : isPingableAddress(address));
    if (!allowed) {
        storePing(id, -1);
        return;
    }
    m_probeQueue.enqueue(Probe{id, address, port, tcp});
    startQueuedProbes();
}

void GameServers::startQueuedProbes()
{
    while (m_probesRunning < kMaxProbesInFlight && !m_probeQueue.isEmpty()) {
        const Probe probe = m_probeQueue.dequeue();
        // Counted before the probe starts, so that its callback cannot give back a slot not yet
        // counted.
        ++m_probesRunning;
        if (probe.tcp)
            pingTcp(probe.id, probe.address, probe.port);
        else
            pingUdp(probe.id, probe.address, probe.port);
    }
}

void GameServers::pingUdp(const QString &id, const QHostAddress &address, quint16 port)
{
    // The slot is given back before startQueuedProbes, which could otherwise find no room. Until
    // the callback runs, the slot and the id stay taken.
    probeUdp(this, address, port, m_pingTimeoutMs, [this, id](int milliseconds) {
        --m_probesRunning;
        storePing(id, milliseconds);
        startQueuedProbes();
    });
}

void GameServers::pingTcp(const QString &id, const QHostAddress &address, quint16 port)
{
    probeTcp(this, address, port, m_pingTimeoutMs, [this, id](int milliseconds) {
        --m_probesRunning;
        storePing(id, milliseconds);
        startQueuedProbes();
    });
}

void GameServers::storePing(const QString &id, int milliseconds)
{
    m_pingsInFlight.remove(id);
    m_pings.insert(id, milliseconds);
    m_model->setPing(id, milliseconds);
    // Results come in bursts; the views hear of each burst once.
    if (m_pingsChangePending)
        return;
    // Ten results stored before the event loop runs again lead to one queued call and one
    // pingsChanged.
    m_pingsChangePending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the signal, so that a result stored while its receivers run is
            // announced by a new call.
            m_pingsChangePending = false;
            Q_EMIT pingsChanged();
        },
        Qt::QueuedConnection);
}

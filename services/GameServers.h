#pragma once

#include "services/ServerListModel.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QJsonArray>
#include <QObject>
#include <QQueue>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

// The game servers: the list the service publishes, and the round-trip
// time to each measured from this computer (UDP or TCP, as the server's
// "ping" says), at most one measuring pass every ten seconds.
class GameServers : public QObject {
    Q_OBJECT

public:
    // True when a ping may be sent to the address.
    using PingAddressFilter = std::function<bool(const QHostAddress &)>;
    // Milliseconds on a monotonic clock.
    using Clock = std::function<qint64()>;

    static constexpr int kPingTimeoutMs = 2000;
    static constexpr int kPingPassIntervalMs = 10000;
    // Probes open at the same time; the rest wait for a free place, so a long
    // server list cannot run the process out of file descriptors.
    static constexpr int kMaxProbesInFlight = 256;

    explicit GameServers(QObject *parent = nullptr);

    void setPingTimeout(int milliseconds) { m_pingTimeoutMs = milliseconds; }
    // An empty filter restores the launcher's own (isPingableAddress).
    void setPingAddressFilter(PingAddressFilter filter);
    // An empty clock restores the launcher's own.
    void setClock(Clock clock);

    const QJsonArray &servers() const { return m_servers; }
    // Id, title and status of each server, built once per list.
    QVariantList choices() const { return m_choices; }
    // Milliseconds by server id; -1 for no answer or an address not pinged.
    QVariantMap pings() const { return m_pings; }
    // The same servers as rows, with the ping per row.
    ServerListModel *model() const { return m_model; }

    void fetch();
    void ping();

Q_SIGNALS:
    // The list and its choices changed.
    void listChanged();
    void loaded(const QJsonArray &servers);
    void failed(const QString &message);
    void pingsChanged();

private:
    struct Probe {
        QString id;
        QHostAddress address;
        quint16 port = 0;
        bool tcp = false;
    };

    void onLookedUp(const QString &id, quint16 port, bool tcp, const QList<QHostAddress> &found);
    void startQueuedProbes();
    void pingUdp(const QString &id, const QHostAddress &address, quint16 port);
    void pingTcp(const QString &id, const QHostAddress &address, quint16 port);
    void storePing(const QString &id, int milliseconds);

    QJsonArray m_servers;
    QVariantList m_choices;
    QVariantMap m_pings;
    ServerListModel *m_model = nullptr;
    QSet<QString> m_pingsInFlight;
    bool m_pingPassStarted = false;
    qint64 m_pingPassStartedAt = 0;
    QQueue<Probe> m_probeQueue;
    int m_probesRunning = 0;
    bool m_pingsChangePending = false;
    int m_pingTimeoutMs = kPingTimeoutMs;
    PingAddressFilter m_pingFilter;
    QElapsedTimer m_ownClock;
    Clock m_clock;
};

#include "services/PingProbe.h"

#include <QHash>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <queue>
#include <vector>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr qint64 kMaxDatagramSize = 1400;

bool inIPv4Range(quint32 address, quint32 network, int prefixLength)
{
    const quint32 mask = prefixLength == 0 ? 0 : ~quint32(0) << (32 - prefixLength);
    return (address & mask) == (network & mask);
}

} // namespace

QByteArray a2sInfoRequest()
{
    QByteArray request(4, char(0xFF));
    request.append('T');
    request.append("Source Engine Query");
    request.append('\0');
    return request;
}

bool isQueryReply(const QByteArray &datagram)
{
    return datagram.startsWith(QByteArray(4, char(0xFF)));
}

bool isRefusedPingAddress(const QHostAddress &input)
{
    QHostAddress address = input;
    bool mapped = false;
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        const quint32 v4 = address.toIPv4Address(&mapped);
        if (mapped)
            address = QHostAddress(v4);
    }
    if (address.isNull())
        return true;
    if (address.isLoopback() || address.isLinkLocal() || address.isMulticast() ||
        address.isBroadcast() || address.isUniqueLocalUnicast())
        return true;
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        const quint32 v4 = address.toIPv4Address();
        // 0.0.0.0/8 reaches this machine; then the private-use ranges.
        return inIPv4Range(v4, 0x00000000, 8) || inIPv4Range(v4, 0x0A000000, 8) ||
               inIPv4Range(v4, 0xAC100000, 12) || inIPv4Range(v4, 0xC0A80000, 16);
    }
    // "::" reaches this machine as well.
    return address == QHostAddress(QHostAddress::AnyIPv6);
}

bool isPingableAddress(const QHostAddress &address)
{
    return !isRefusedPingAddress(address);
}

namespace {

qint64 monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The socket address of address:port; false for an address of no family.
bool toSocketAddress(const QHostAddress &address, quint16 port, sockaddr_storage *out,
                     socklen_t *length)
{
    std::memset(out, 0, sizeof *out);
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        auto *in = reinterpret_cast<sockaddr_in *>(out);
        in->sin_family = AF_INET;
        in->sin_port = htons(port);
        in->sin_addr.s_addr = htonl(address.toIPv4Address());
        *length = sizeof *in;
        return true;
    }
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        auto *in6 = reinterpret_cast<sockaddr_in6 *>(out);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(port);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&in6->sin6_addr, &bytes, sizeof bytes);
        const QString scope = address.scopeId();
        if (!scope.isEmpty()) {
            bool numeric = false;
            const uint index = scope.toUInt(&numeric);
            in6->sin6_scope_id = numeric ? index : if_nametoindex(scope.toLatin1().constData());
        }
        *length = sizeof *in6;
        return true;
    }
    return false;
}

// Whether a datagram came from the probed address and port.
bool isFrom(const sockaddr_storage &from, socklen_t fromLength, const sockaddr_storage &target,
            const QHostAddress &address, quint16 port)
{
    if (from.ss_family == target.ss_family) {
        if (from.ss_family == AF_INET) {
            const auto &a = reinterpret_cast<const sockaddr_in &>(from);
            const auto &b = reinterpret_cast<const sockaddr_in &>(target);
            return a.sin_port == b.sin_port && a.sin_addr.s_addr == b.sin_addr.s_addr;
        }
        const auto &a = reinterpret_cast<const sockaddr_in6 &>(from);
        const auto &b = reinterpret_cast<const sockaddr_in6 &>(target);
        return a.sin6_port == b.sin6_port &&
               std::memcmp(&a.sin6_addr, &b.sin6_addr, sizeof a.sin6_addr) == 0;
    }
    // An IPv4 server named by its mapped IPv6 address, or the other way round.
    if (fromLength == 0)
        return false;
    const QHostAddress sender(reinterpret_cast<const sockaddr *>(&from));
    const quint16 senderPort = from.ss_family == AF_INET
                                   ? ntohs(reinterpret_cast<const sockaddr_in &>(from).sin_port)
                                   : ntohs(reinterpret_cast<const sockaddr_in6 &>(from).sin6_port);
    return senderPort == port && sender.isEqual(address, QHostAddress::ConvertV4MappedToIPv4);
}

// Every probe of a thread that is in flight: the sockets in one epoll set,
// which the event loop watches through one notifier, and the deadlines in
// one heap, which one timer serves. A ping pass keeps hundreds of probes in
// flight; an object, a notifier and a timer for each would make the event
// loop's own bookkeeping cost more than the probes themselves.
class ProbeEngine : public QObject {
public:
    static ProbeEngine &forThisThread()
    {
        if (!t_engine)
            t_engine = new ProbeEngine;
        return *t_engine;
    }

    void start(QObject *owner, const QHostAddress &address, quint16 port, bool tcp, int timeoutMs,
               PingDone done)
    {
        const quint32 slot = takeSlot();
        Probe &probe = m_probes[slot];
        probe.owner = owner;
        probe.tcp = tcp;
        probe.address = address;
        probe.port = port;
        probe.done = std::move(done);
        probe.startedNs = monotonicNs();
        watchOwner(owner);
        ++m_running;

        const bool sent = open(probe, slot);
        // A failure is reported from the event loop as well, never from
        // inside this call: the caller may be starting other probes.
        const qint64 deadline =
            sent ? probe.startedNs + qint64(std::max(timeoutMs, 0)) * 1000000 : probe.startedNs;
        m_deadlines.push({deadline, slot, probe.generation});
        armTimer();
    }

private:
    struct Probe {
        int fd = -1;
        bool tcp = false;
        bool inUse = false;
        quint32 generation = 0;
        QObject *owner = nullptr;
        QHostAddress address;
        quint16 port = 0;
        sockaddr_storage target{};
        qint64 startedNs = 0;
        PingDone done;
    };
    struct Deadline {
        qint64 atNs;
        quint32 slot;
        quint32 generation;
        bool operator>(const Deadline &other) const { return atNs > other.atNs; }
    };

    ProbeEngine()
    {
        m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
        if (m_epoll >= 0) {
            m_notifier = new QSocketNotifier(m_epoll, QSocketNotifier::Read, this);
            connect(m_notifier, &QSocketNotifier::activated, this, [this] { onReady(); });
        }
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, [this] { onTimer(); });
    }
    ~ProbeEngine() override
    {
        // The notifier leaves the event loop before its descriptor closes.
        delete m_notifier;
        for (Probe &probe : m_probes) {
            if (probe.fd >= 0)
                ::close(probe.fd);
        }
        if (m_epoll >= 0)
            ::close(m_epoll);
        if (t_engine == this)
            t_engine = nullptr;
    }

    quint32 takeSlot()
    {
        if (m_free.empty()) {
            m_probes.emplace_back();
            m_free.push_back(quint32(m_probes.size() - 1));
        }
        const quint32 slot = m_free.back();
        m_free.pop_back();
        m_probes[slot].inUse = true;
        return slot;
    }

    // Opens the probe's socket, sends the query or starts the connection,
    // and adds the socket to the set; false when any of it failed.
    bool open(Probe &probe, quint32 slot)
    {
        socklen_t length = 0;
        if (m_epoll < 0 || !toSocketAddress(probe.address, probe.port, &probe.target, &length))
            return false;
        probe.fd =
            ::socket(probe.target.ss_family,
                     (probe.tcp ? SOCK_STREAM : SOCK_DGRAM) | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (probe.fd < 0)
            return false;
        const auto *target = reinterpret_cast<const sockaddr *>(&probe.target);
        bool sent = false;
        if (probe.tcp) {
            sent = ::connect(probe.fd, target, length) == 0 || errno == EINPROGRESS;
        } else {
            static const QByteArray request = a2sInfoRequest();
            sent = ::sendto(probe.fd, request.constData(), size_t(request.size()), 0, target,
                            length) == request.size();
        }
        epoll_event event{};
        event.events = probe.tcp ? EPOLLOUT : EPOLLIN;
        event.data.u64 = (quint64(probe.generation) << 32) | slot;
        if (!sent || ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, probe.fd, &event) != 0) {
            ::close(probe.fd);
            probe.fd = -1;
            return false;
        }
        return true;
    }

    // Ends a probe and hands its result on; the probe's slot may be taken
    // again by a probe the callback starts.
    void finish(quint32 slot, int milliseconds)
    {
        Probe &probe = m_probes[slot];
        if (probe.fd >= 0)
            ::close(probe.fd); // leaves the epoll set with it
        probe.fd = -1;
        PingDone done = std::move(probe.done);
        QObject *owner = probe.owner;
        release(slot);
        unwatchOwner(owner);
        done(milliseconds);
    }

    void release(quint32 slot)
    {
        Probe &probe = m_probes[slot];
        probe.inUse = false;
        probe.owner = nullptr;
        probe.done = nullptr;
        probe.address.clear();
        ++probe.generation;
        m_free.push_back(slot);
        --m_running;
    }

    void onReady()
    {
        constexpr int kBatch = 256;
        // Answers that came in while a batch was handled are taken at once
        // rather than on the event loop's next turn; a bounded number of
        // times, so that a flood cannot hold the loop.
        constexpr int kRounds = 8;
        epoll_event events[kBatch];
        for (int round = 0; round < kRounds; ++round) {
            const int count = ::epoll_wait(m_epoll, events, kBatch, 0);
            if (count <= 0)
                break;
            for (int e = 0; e < count; ++e) {
                const auto slot = quint32(events[e].data.u64);
                const auto generation = quint32(events[e].data.u64 >> 32);
                // An earlier result's callback may have ended this probe.
                if (slot >= m_probes.size() || !m_probes[slot].inUse ||
                    m_probes[slot].generation != generation)
                    continue;
                if (m_probes[slot].tcp)
                    onConnectEvent(slot, events[e].events);
                else
                    onDatagrams(slot);
            }
        }
        endIfIdle();
    }

    void onConnectEvent(quint32 slot, quint32 events)
    {
        const Probe &probe = m_probes[slot];
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(probe.fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            error = errno;
        const bool connected = error == 0 && (events & EPOLLOUT) && !(events & EPOLLERR);
        finish(slot, connected ? elapsedMs(probe) : -1);
    }

    void onDatagrams(quint32 slot)
    {
        char buffer[kMaxDatagramSize];
        for (;;) {
            const Probe &probe = m_probes[slot];
            sockaddr_storage from{};
            socklen_t fromLength = sizeof from;
            const ssize_t size = ::recvfrom(probe.fd, buffer, sizeof buffer, 0,
                                            reinterpret_cast<sockaddr *>(&from), &fromLength);
            if (size < 0) {
                if (errno == EINTR)
                    continue;
                return; // nothing more to read; the deadline still holds
            }
            // Only the server itself answers: same address, same port.
            if (isFrom(from, fromLength, probe.target, probe.address, probe.port) &&
                isQueryReply(QByteArray::fromRawData(buffer, int(size)))) {
                finish(slot, elapsedMs(probe));
                return;
            }
        }
    }

    void onTimer()
    {
        const qint64 now = monotonicNs();
        while (!m_deadlines.empty() && m_deadlines.top().atNs <= now) {
            const Deadline due = m_deadlines.top();
            m_deadlines.pop();
            if (due.slot < m_probes.size() && m_probes[due.slot].inUse &&
                m_probes[due.slot].generation == due.generation)
                finish(due.slot, -1);
        }
        armTimer();
        endIfIdle();
    }

    // The timer waits for the earliest deadline of a probe still running.
    void armTimer()
    {
        while (!m_deadlines.empty()) {
            const Deadline &next = m_deadlines.top();
            if (next.slot < m_probes.size() && m_probes[next.slot].inUse &&
                m_probes[next.slot].generation == next.generation)
                break;
            m_deadlines.pop();
        }
        if (m_deadlines.empty()) {
            m_timer.stop();
            return;
        }
        const qint64 at = m_deadlines.top().atNs;
        if (m_timer.isActive() && at >= m_armedAtNs)
            return;
        const qint64 waitNs = std::max<qint64>(0, at - monotonicNs());
        m_armedAtNs = at;
        // Rounded up: a timer that fires early would only be armed again.
        m_timer.start(int((waitNs + 999999) / 1000000));
    }

    static int elapsedMs(const Probe &probe)
    {
        return int((monotonicNs() - probe.startedNs) / 1000000);
    }

    // A probe ends without a result when its owner goes: the callback would
    // reach a destroyed object.
    void watchOwner(QObject *owner)
    {
        if (!owner)
            return;
        Owner &watched = m_owners[owner];
        if (watched.probes++ == 0)
            watched.connection =
                connect(owner, &QObject::destroyed, this, [this, owner] { dropProbesOf(owner); });
    }
    void unwatchOwner(QObject *owner)
    {
        if (!owner)
            return;
        const auto found = m_owners.find(owner);
        if (found == m_owners.end() || --found->probes > 0)
            return;
        disconnect(found->connection);
        m_owners.erase(found);
    }
    void dropProbesOf(QObject *owner)
    {
        m_owners.remove(owner);
        for (quint32 slot = 0; slot < m_probes.size(); ++slot) {
            Probe &probe = m_probes[slot];
            if (!probe.inUse || probe.owner != owner)
                continue;
            if (probe.fd >= 0)
                ::close(probe.fd);
            probe.fd = -1;
            release(slot);
        }
        armTimer();
        endIfIdle();
    }

    // With no probe left the engine goes; the next probe opens a new one, so
    // an idle launcher holds no epoll set or timer for pings.
    void endIfIdle()
    {
        if (m_running > 0 || t_engine != this)
            return;
        t_engine = nullptr;
        m_timer.stop();
        deleteLater();
    }

    struct Owner {
        int probes = 0;
        QMetaObject::Connection connection;
    };

    static thread_local ProbeEngine *t_engine;

    int m_epoll = -1;
    QSocketNotifier *m_notifier = nullptr;
    QTimer m_timer;
    qint64 m_armedAtNs = 0;
    std::vector<Probe> m_probes;
    std::vector<quint32> m_free;
    int m_running = 0;
    std::priority_queue<Deadline, std::vector<Deadline>, std::greater<Deadline>> m_deadlines;
    QHash<QObject *, Owner> m_owners;
};

thread_local ProbeEngine *ProbeEngine::t_engine = nullptr;

} // namespace

void probeUdp(QObject *owner, const QHostAddress &address, quint16 port, int timeoutMs,
              PingDone done)
{
    ProbeEngine::forThisThread().start(owner, address, port, false, timeoutMs, std::move(done));
}

void probeTcp(QObject *owner, const QHostAddress &address, quint16 port, int timeoutMs,
              PingDone done)
{
    ProbeEngine::forThisThread().start(owner, address, port, true, timeoutMs, std::move(done));
}

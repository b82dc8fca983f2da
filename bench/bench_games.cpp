// Loads a large library, server list and set of categories from the
// in-process devserver and reports how long the games services take, at two
// sizes, so that growth that is not linear shows in the ratio. Every figure
// has a reference measured in the same rounds (the two take turns): the bare
// requests through the API client for the fetches, the least work a getter
// can do for the reads, for what QML pays to read the lists the same walk
// over a plain JavaScript array of the same entries, and for a ping pass the
// same queries (A2S_INFO over UDP) and connections (TCP) to the same fake
// servers on loopback, from bare sockets. Every figure is the median of its rounds with their
// spread.
//
//   build/bench/bench_games [games] [servers]     (defaults 5000 and 2000)

#include "BenchFigures.h"
#include "DevServerFixture.h"
#include "TestEnvironment.h"

#include "devserver/GamesArea.h"
#include "network/ApiClient.h"
#include "services/CategoriesService.h"
#include "services/GamesService.h"
#include "services/PingProbe.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJSEngine>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

struct Pair {
    Figure ours;
    Figure reference;
};

// Runs ours and the reference in turn, `repeats` rounds, the reference first
// in every other round; a failed run spoils its side's figure.
Pair measure(int repeats, const std::function<bool()> &ours, const std::function<bool()> &reference,
             double scale = 1.0)
{
    QList<double> oursTimes;
    QList<double> referenceTimes;
    const auto timed = [scale](const std::function<bool()> &run) {
        QElapsedTimer clock;
        clock.start();
        const bool ok = run();
        return ok ? clock.nsecsElapsed() / 1e6 * scale : -1.0;
    };
    for (int i = 0; i < repeats; ++i) {
        if (i % 2 == 0) {
            oursTimes.append(timed(ours));
            referenceTimes.append(timed(reference));
        } else {
            referenceTimes.append(timed(reference));
            oursTimes.append(timed(ours));
        }
    }
    return {figureOf(oursTimes), figureOf(referenceTimes)};
}

template <typename Signal, typename Object, typename Start>
bool requestAndWait(Object &object, Signal signal, Start start)
{
    QSignalSpy spy(&object, signal);
    start();
    return spy.wait(60000);
}

// Runs the event loop until done() holds, looked at on each of the sender's
// signals; false after a minute.
template <typename Sender, typename Signal>
bool waitFor(const Sender *sender, Signal signal, const std::function<bool()> &done)
{
    if (done())
        return true;
    QEventLoop loop;
    QObject::connect(sender, signal, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

// GETs the endpoints through the API client all at once and waits for every
// answer, parsed and nothing more.
bool fetchRaw(const QStringList &endpoints, QJsonObject *first = nullptr)
{
    int outstanding = int(endpoints.size());
    bool ok = true;
    QEventLoop loop;
    for (qsizetype i = 0; i < endpoints.size(); ++i) {
        ApiClient::instance().get(endpoints[i], [&, i](bool success, const QJsonObject &reply) {
            ok = ok && success;
            if (i == 0 && first)
                *first = reply;
            if (--outstanding == 0)
                loop.quit();
        });
    }
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    if (outstanding > 0)
        loop.exec();
    return outstanding == 0 && ok;
}

// The library as the service asks for it: the first page, then the others.
bool fetchLibraryRaw()
{
    QJsonObject first;
    if (!fetchRaw({GamesService::libraryEndpoint(1)}, &first))
        return false;
    int last = first.value(QStringLiteral("last_page")).toInt(0);
    if (last == 0)
        last = first.value(QStringLiteral("meta")).toObject().value("last_page").toInt(1);
    QStringList rest;
    for (int page = 2; page <= last; ++page)
        rest.append(GamesService::libraryEndpoint(page));
    return rest.isEmpty() || fetchRaw(rest);
}

void report(const QString &what, int size, const Pair &t, const QString &reference,
            const QString &unit = "ms")
{
    out() << qSetFieldWidth(36) << Qt::left << what << qSetFieldWidth(7) << Qt::right << size
          << qSetFieldWidth(30) << formatFigure(t.ours, 3) << qSetFieldWidth(30)
          << formatFigure(t.reference, 3) << qSetFieldWidth(7) << formatRatio(t.ours, t.reference)
          << qSetFieldWidth(0) << "  " << unit << " (" << reference << ")" << Qt::endl;
}

// What a QML binding pays to read a list property of a service: the script
// walks the list (each entry's id and title or name) `reads` times. The reference is
// the same walk over a plain JavaScript array holding the same entries.
Pair measureScriptRead(int repeats, QObject *service, const char *property, int reads)
{
    QJSEngine engine;
    QJSEngine::setObjectOwnership(service, QJSEngine::CppOwnership);
    engine.globalObject().setProperty(QStringLiteral("service"), engine.newQObject(service));
    const QString prop = QString::fromLatin1(property);
    // The plain copy comes from JSON, so it holds nothing of the service.
    engine.globalObject().setProperty(
        QStringLiteral("plain"),
        engine.evaluate(QStringLiteral("JSON.parse(JSON.stringify(service.%1))").arg(prop)));
    const QString walk = QStringLiteral("(function (source, n) {"
                                        "  let sum = 0;"
                                        "  for (let r = 0; r < n; ++r) {"
                                        "    const list = source();"
                                        "    for (let i = 0; i < list.length; ++i) {"
                                        "      const entry = list[i];"
                                        "      const id = entry.id;"
                                        "      sum += typeof id === 'number' ? id : id.length;"
                                        "      sum += (entry.title || entry.name).length;"
                                        "    }"
                                        "  }"
                                        "  return sum;"
                                        "})");
    QJSValue run = engine.evaluate(walk);
    QJSValue fromService =
        engine.evaluate(QStringLiteral("(function () { return service.%1 })").arg(prop));
    QJSValue fromPlain = engine.evaluate(QStringLiteral("(function () { return plain })"));
    const auto once = [&](QJSValue &source) {
        const QJSValue result = run.call({source, reads});
        return !result.isError();
    };
    return measure(
        repeats, [&] { return once(fromService); }, [&] { return once(fromPlain); },
        1000.0 / reads);
}

// Game servers on loopback, on a thread of their own: the query port answers
// every datagram with a short query reply, as a server answers A2S_INFO, and
// the connection port accepts every connection and closes it again.
class FakeGameServers {
public:
    FakeGameServers()
    {
        m_udp = openSocket(SOCK_DGRAM, &m_udpPort);
        // Room for every query in flight: a full buffer drops datagrams,
        // which would time the pass out.
        const int buffer = 8 * 1024 * 1024;
        ::setsockopt(m_udp, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
        m_tcp = openSocket(SOCK_STREAM, &m_tcpPort);
        ::listen(m_tcp, SOMAXCONN);
        m_thread = std::thread([this] { serve(); });
    }
    ~FakeGameServers()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_udp);
        ::close(m_tcp);
    }
    quint16 queryPort() const { return m_udpPort; }
    quint16 connectPort() const { return m_tcpPort; }

private:
    static int openSocket(int type, quint16 *port)
    {
        const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            qFatal("cannot open a fake game server's socket");
        *port = ntohs(address.sin_port);
        return fd;
    }

    void serve()
    {
        static const char reply[] = "\xFF\xFF\xFF\xFFIbench\0map\0";
        char buffer[1500];
        while (!m_stop) {
            pollfd ready[2] = {{m_udp, POLLIN, 0}, {m_tcp, POLLIN, 0}};
            if (::poll(ready, 2, 50) <= 0)
                continue;
            if (ready[0].revents & POLLIN) {
                sockaddr_in from{};
                socklen_t length = sizeof from;
                if (::recvfrom(m_udp, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from),
                               &length) >= 0)
                    ::sendto(m_udp, reply, sizeof reply - 1, 0, reinterpret_cast<sockaddr *>(&from),
                             length);
            }
            if (ready[1].revents & POLLIN) {
                const int connection = ::accept4(m_tcp, nullptr, nullptr, SOCK_CLOEXEC);
                if (connection >= 0)
                    ::close(connection);
            }
        }
    }

    int m_udp = -1;
    int m_tcp = -1;
    quint16 m_udpPort = 0;
    quint16 m_tcpPort = 0;
    std::atomic<bool> m_stop = false;
    std::thread m_thread;
};

// The same probes as a ping pass, on bare non-blocking sockets and one
// epoll set: per server a socket of its own, the query sent and the reply
// from the server's address and port read, or the connection opened; as
// many probes at once as the service allows, each timed. No look-up: the
// servers are named by address.
bool probeBare(const QList<bool> &tcp, quint16 queryPort, quint16 connectPort)
{
    const QByteArray request = a2sInfoRequest();
    const int poller = ::epoll_create1(EPOLL_CLOEXEC);
    struct Running {
        int fd = -1;
        bool tcp = false;
        QElapsedTimer clock;
    };
    QList<Running> probes(tcp.size());
    // As the service keeps them: the milliseconds per server.
    QList<int> milliseconds(tcp.size(), -1);
    qsizetype next = 0;
    int running = 0;
    int answered = 0;
    bool ok = poller >= 0;
    const auto target = [](quint16 port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        return address;
    };
    const sockaddr_in query = target(queryPort);
    const sockaddr_in connect = target(connectPort);
    const auto finish = [&](qsizetype i, bool answer) {
        Running &probe = probes[i];
        milliseconds[i] = answer ? int(probe.clock.elapsed()) : -1;
        ::epoll_ctl(poller, EPOLL_CTL_DEL, probe.fd, nullptr);
        ::close(probe.fd);
        probe.fd = -1;
        --running;
        answered += answer;
        ok = ok && answer;
    };
    while (ok && answered < tcp.size()) {
        while (running < GamesService::kMaxProbesInFlight && next < tcp.size()) {
            Running &probe = probes[next];
            probe.tcp = tcp[next];
            probe.clock.start();
            probe.fd = ::socket(
                AF_INET, (probe.tcp ? SOCK_STREAM : SOCK_DGRAM) | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            epoll_event event{};
            event.events = probe.tcp ? EPOLLOUT : EPOLLIN;
            event.data.u64 = quint64(next);
            const bool sent =
                probe.tcp ? (::connect(probe.fd, reinterpret_cast<const sockaddr *>(&connect),
                                       sizeof connect) == 0 ||
                             errno == EINPROGRESS)
                          : ::sendto(probe.fd, request.constData(), size_t(request.size()), 0,
                                     reinterpret_cast<const sockaddr *>(&query),
                                     sizeof query) == request.size();
            if (probe.fd < 0 || !sent ||
                ::epoll_ctl(poller, EPOLL_CTL_ADD, probe.fd, &event) != 0) {
                ok = false;
                break;
            }
            ++running;
            ++next;
        }
        epoll_event events[64];
        const int count = ::epoll_wait(poller, events, 64, GamesService::kPingTimeoutMs);
        if (count <= 0) {
            ok = false;
            break;
        }
        for (int e = 0; e < count; ++e) {
            const auto i = qsizetype(events[e].data.u64);
            const Running &probe = probes[i];
            if (probe.tcp) {
                int error = 0;
                socklen_t length = sizeof error;
                ::getsockopt(probe.fd, SOL_SOCKET, SO_ERROR, &error, &length);
                finish(i, error == 0);
                continue;
            }
            char buffer[1400];
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const ssize_t n = ::recvfrom(probe.fd, buffer, sizeof buffer, 0,
                                         reinterpret_cast<sockaddr *>(&from), &length);
            if (n >= 4 && from.sin_port == query.sin_port &&
                from.sin_addr.s_addr == query.sin_addr.s_addr &&
                isQueryReply(QByteArray::fromRawData(buffer, int(n))))
                finish(i, true);
        }
    }
    for (const Running &probe : std::as_const(probes)) {
        if (probe.fd >= 0)
            ::close(probe.fd);
    }
    if (poller >= 0)
        ::close(poller);
    return ok && answered == tcp.size() && !milliseconds.contains(-1);
}

void runAt(int games, int servers, int categories)
{
    FakeGameServers fakeServers;
    DevServerFixture dev;
    const int user = dev.signInNewUser().id;
    GamesArea &area = *dev.server().area<GamesArea>();
    for (int id = 1; id <= games; ++id) {
        area.addGame(
            {{"id", id},
             {"title", QStringLiteral("Game number %1").arg(id)},
             {"description", QStringLiteral("A game for the benchmark, number %1.").arg(id)},
             {"version", "1.0.0"},
             {"executable_path", "Game.exe"}});
    }
    // Every fourth server is measured by a connection, the others by the
    // query.
    QJsonArray list;
    QList<bool> tcpProbes;
    for (int i = 0; i < servers; ++i) {
        const bool tcp = i % 4 == 3;
        tcpProbes.append(tcp);
        const QJsonObject ping =
            tcp ? QJsonObject{{"host", "127.0.0.1"},
                              {"port", fakeServers.connectPort()},
                              {"type", "tcp"}}
                : QJsonObject{{"host", "127.0.0.1"}, {"port", fakeServers.queryPort()}};
        list.append(QJsonObject{{"id", QStringLiteral("srv-%1").arg(i)},
                                {"title", QStringLiteral("Server %1").arg(i)},
                                {"status", "online"},
                                {"players", i % 100},
                                {"maxPlayers", 100},
                                {"connectUrl", "steam://connect/203.0.113.1:27015"},
                                {"ping", ping}});
    }
    area.setServers(list);
    for (int c = 0; c < categories; ++c) {
        QList<int> ids;
        for (int g = 1 + c; g <= games; g += categories)
            ids.append(g);
        area.addCategory(user, QStringLiteral("Category %1").arg(c), ids);
    }

    GamesService service;
    CategoriesService categoriesService;
    const int repeats = 5;

    report("fetchLibrary -> libraryLoaded", games,
           measure(
               repeats,
               [&] {
                   return requestAndWait(service, &GamesService::libraryLoaded,
                                         [&] { service.fetchLibrary(); });
               },
               fetchLibraryRaw),
           "the same pages, parsed only");
    if (service.library().size() != games)
        out() << "  ! library has " << service.library().size() << " games" << Qt::endl;

    report("fetchServers -> serversLoaded", servers,
           measure(
               repeats,
               [&] {
                   return requestAndWait(service, &GamesService::serversLoaded,
                                         [&] { service.fetchServers(); });
               },
               [] { return fetchRaw({QStringLiteral("/api/servers")}); }),
           "the same request, parsed only");

    report("categories fetch -> changed", categories,
           measure(
               repeats,
               [&] {
                   return requestAndWait(categoriesService, &CategoriesService::changed,
                                         [&] { categoriesService.fetch(); });
               },
               [] { return fetchRaw({QStringLiteral("/api/games/categories")}); }),
           "the same request, parsed only");

    // A getter can do no less than hand out a shared copy of a list.
    constexpr int reads = 1000;
    qsizetype sink = 0;
    // Every read of a list getter against copies of the list it held.
    const auto readCost = [&](const char *name, int count,
                              QVariantList (GamesService::*getter)() const) {
        const QVariantList held = (service.*getter)();
        report(name, count,
               measure(
                   repeats,
                   [&] {
                       for (int i = 0; i < reads; ++i)
                           sink += (service.*getter)().size();
                       return true;
                   },
                   [&] {
                       for (int i = 0; i < reads; ++i)
                           sink += QVariantList(held).size();
                       return true;
                   },
                   1000.0 / reads),
               "copy of a held list", "us per read");
    };
    readCost("ownedGames read", games, &GamesService::ownedGames);
    readCost("serverChoices read", servers, &GamesService::serverChoices);

    // What QML pays to read the lists (each read converts the list).
    constexpr int scriptReads = 20;
    report("QML walk of ownedGames", games,
           measureScriptRead(repeats, &service, "ownedGames", scriptReads), "plain JS array",
           "us per walk");
    report("QML walk of serverChoices", servers,
           measureScriptRead(repeats, &service, "serverChoices", scriptReads), "plain JS array",
           "us per walk");
    report("QML walk of categories", categories,
           measureScriptRead(repeats, &categoriesService, "categories", scriptReads),
           "plain JS array", "us per walk");

    // One ping pass over every server, each answered by the fake servers on
    // loopback (the launcher's filter, which refuses loopback, is lifted
    // here), beside the same probes sent and received by bare sockets.
    QList<double> passOurs;
    QList<double> passReference;
    const auto ourPass = [&] {
        // A service of its own per round, so every ping of the pass is new.
        GamesService pinger;
        pinger.setPingAddressFilter([](const QHostAddress &) { return true; });
        if (!requestAndWait(pinger, &GamesService::serversLoaded, [&] { pinger.fetchServers(); }))
            return -1.0;
        QElapsedTimer clock;
        clock.start();
        pinger.pingServers();
        const bool done = waitFor(&pinger, &GamesService::pingsChanged,
                                  [&] { return pinger.pings().size() == servers; });
        const double ms = clock.nsecsElapsed() / 1e6;
        if (!done)
            return -1.0;
        for (const QVariant &ping : pinger.pings()) {
            if (ping.toInt() < 0)
                return -1.0;
        }
        return ms;
    };
    const auto referencePass = [&] {
        QElapsedTimer clock;
        clock.start();
        const bool done = probeBare(tcpProbes, fakeServers.queryPort(), fakeServers.connectPort());
        return done ? clock.nsecsElapsed() / 1e6 : -1.0;
    };
    for (int i = 0; i < repeats; ++i) {
        if (i % 2 == 0) {
            passOurs.append(ourPass());
            passReference.append(referencePass());
        } else {
            passReference.append(referencePass());
            passOurs.append(ourPass());
        }
    }
    report("pingServers pass until every entry", servers,
           {figureOf(passOurs), figureOf(passReference)},
           "the same queries and connections, on bare sockets");

    // The reference: a lookup in a hash of each game's category ids.
    QHash<int, QList<int>> byGame;
    for (const QVariant &category : categoriesService.categories()) {
        const QVariantMap map = category.toMap();
        for (const QVariant &game : map.value(QStringLiteral("gameIds")).toList())
            byGame[game.toInt()].append(map.value(QStringLiteral("id")).toInt());
    }
    report("categoriesOfGame", categories,
           measure(
               repeats,
               [&] {
                   for (int g = 1; g <= 100; ++g)
                       sink += categoriesService.categoriesOfGame(g).size();
                   return true;
               },
               [&] {
                   for (int g = 1; g <= 100; ++g)
                       sink += byGame.value(g).size();
                   return true;
               },
               10.0),
           "hash of id lists", "us per call");
    if (sink < 0)
        out() << sink;
}

} // namespace

int main(int argc, char *argv[])
{
    TestEnvironment::setUp();
    TestEnvironment::setApplicationNames();
    QCoreApplication app(argc, argv);
    const int games = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 5000;
    const int servers = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 2000;

    out() << "Medians of alternating rounds, lowest-highest in brackets; ratio: our median / "
             "the reference's (below 1 is faster)."
          << Qt::endl;
    out() << qSetFieldWidth(36) << Qt::left << "measurement" << qSetFieldWidth(7) << Qt::right
          << "size" << qSetFieldWidth(30) << "ours" << qSetFieldWidth(30) << "reference"
          << qSetFieldWidth(7) << "ratio" << qSetFieldWidth(0) << Qt::endl;
    runAt(games / 4, servers / 4, 50);
    runAt(games, servers, 200);
    return 0;
}

// Loads a large library, server list and set of categories from the
// in-process devserver and reports how long the games services take, at two
// sizes, so that growth that is not linear shows in the ratio.
//
//   build/bench/bench_games [games] [servers]     (defaults 5000 and 2000)

#include "DevServerFixture.h"
#include "TestEnvironment.h"

#include "devserver/GamesArea.h"
#include "services/CategoriesService.h"
#include "services/GamesService.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTextStream>

#include <algorithm>

namespace {

QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

struct Timing {
    double bestMs = 0;
    double medianMs = 0;
};

template <typename Run>
Timing measure(int repeats, Run run)
{
    QList<double> times;
    for (int i = 0; i < repeats; ++i) {
        QElapsedTimer clock;
        clock.start();
        if (!run())
            return {-1, -1};
        times.append(clock.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    return {times.first(), times.at(times.size() / 2)};
}

template <typename Signal, typename Object, typename Start>
bool requestAndWait(Object &object, Signal signal, Start start)
{
    QSignalSpy spy(&object, signal);
    start();
    return spy.wait(60000);
}

void report(const QString &what, int size, const Timing &t, const QString &unit = "ms")
{
    out() << qSetFieldWidth(44) << Qt::left << what << qSetFieldWidth(8) << Qt::right << size
          << qSetFieldWidth(12) << QString::number(t.bestMs, 'f', 3) << qSetFieldWidth(12)
          << QString::number(t.medianMs, 'f', 3) << qSetFieldWidth(0) << "  " << unit << Qt::endl;
}

void runAt(int games, int servers, int categories)
{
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
    QJsonArray list;
    for (int i = 0; i < servers; ++i) {
        list.append(QJsonObject{{"id", QStringLiteral("srv-%1").arg(i)},
                                {"title", QStringLiteral("Server %1").arg(i)},
                                {"status", "online"},
                                {"players", i % 100},
                                {"maxPlayers", 100},
                                {"connectUrl", "steam://connect/203.0.113.1:27015"},
                                {"ping", QJsonObject{{"host", "127.0.0.1"}, {"port", 27015}}}});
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

    report("fetchLibrary -> libraryLoaded", games, measure(repeats, [&] {
               return requestAndWait(service, &GamesService::libraryLoaded,
                                     [&] { service.fetchLibrary(); });
           }));
    if (service.library().size() != games)
        out() << "  ! library has " << service.library().size() << " games" << Qt::endl;

    report("fetchServers -> serversLoaded", servers, measure(repeats, [&] {
               return requestAndWait(service, &GamesService::serversLoaded,
                                     [&] { service.fetchServers(); });
           }));

    report("categories fetch -> changed", categories, measure(repeats, [&] {
               return requestAndWait(categoriesService, &CategoriesService::changed,
                                     [&] { categoriesService.fetch(); });
           }));

    constexpr int reads = 1000;
    qsizetype sink = 0;
    Timing owned = measure(repeats, [&] {
        for (int i = 0; i < reads; ++i)
            sink += service.ownedGames().size();
        return true;
    });
    owned.bestMs = owned.bestMs * 1000.0 / reads;
    owned.medianMs = owned.medianMs * 1000.0 / reads;
    report("ownedGames read", games, owned, "us per read");

    Timing choices = measure(repeats, [&] {
        for (int i = 0; i < reads; ++i)
            sink += service.serverChoices().size();
        return true;
    });
    choices.bestMs = choices.bestMs * 1000.0 / reads;
    choices.medianMs = choices.medianMs * 1000.0 / reads;
    report("serverChoices read", servers, choices, "us per read");

    // One ping pass over every server (the launcher's filter refuses the
    // loopback addresses, so this is the cost of the pass itself).
    report("pingServers pass until every entry", servers, measure(1, [&] {
               service.pingServers();
               return QTest::qWaitFor([&] { return service.pings().size() == servers; }, 60000);
           }));

    Timing ofGame = measure(repeats, [&] {
        for (int g = 1; g <= 100; ++g)
            sink += categoriesService.categoriesOfGame(g).size();
        return true;
    });
    ofGame.bestMs *= 10.0;
    ofGame.medianMs *= 10.0;
    report("categoriesOfGame", categories, ofGame, "us per call");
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

    out() << qSetFieldWidth(44) << Qt::left << "measurement" << qSetFieldWidth(8) << Qt::right
          << "size" << qSetFieldWidth(12) << "best" << qSetFieldWidth(12) << "median"
          << qSetFieldWidth(0) << Qt::endl;
    runAt(games / 4, servers / 4, 50);
    runAt(games, servers, 200);
    return 0;
}

// Loads a large library, server list and set of categories from the
// in-process devserver and reports how long the games services take, at two
// sizes, so that growth that is not linear shows in the ratio. Every figure
// has a reference measured in the same rounds (the two take turns): the bare
// requests through the API client for the fetches, the least work a getter
// can do for the reads, and for what QML pays to read the lists the same
// walk over a plain JavaScript array of the same entries.
//
//   build/bench/bench_games [games] [servers]     (defaults 5000 and 2000)

#include "DevServerFixture.h"
#include "TestEnvironment.h"

#include "devserver/GamesArea.h"
#include "network/ApiClient.h"
#include "services/CategoriesService.h"
#include "services/GamesService.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJSEngine>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <functional>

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

struct Pair {
    Timing ours;
    Timing reference;
};

Timing summarise(QList<double> times)
{
    if (times.isEmpty())
        return {-1, -1};
    std::sort(times.begin(), times.end());
    return {times.first(), times.at(times.size() / 2)};
}

// Runs ours and the reference in turn, `repeats` rounds; a run returns false
// when it failed, and its side then reports -1.
Pair measure(int repeats, const std::function<bool()> &ours, const std::function<bool()> &reference,
             double scale = 1.0)
{
    QList<double> oursTimes;
    QList<double> referenceTimes;
    bool oursFailed = false;
    bool referenceFailed = false;
    for (int i = 0; i < repeats; ++i) {
        QElapsedTimer clock;
        clock.start();
        oursFailed = oursFailed || !ours();
        oursTimes.append(clock.nsecsElapsed() / 1e6 * scale);
        clock.restart();
        referenceFailed = referenceFailed || !reference();
        referenceTimes.append(clock.nsecsElapsed() / 1e6 * scale);
    }
    return {oursFailed ? Timing{-1, -1} : summarise(oursTimes),
            referenceFailed ? Timing{-1, -1} : summarise(referenceTimes)};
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

QString ratio(double ours, double reference)
{
    if (ours <= 0 || reference <= 0)
        return QStringLiteral("n/a");
    return QString::number(reference / ours, 'f', 2);
}

void report(const QString &what, int size, const Pair &t, const QString &reference,
            const QString &unit = "ms")
{
    out() << qSetFieldWidth(40) << Qt::left << what << qSetFieldWidth(7) << Qt::right << size
          << qSetFieldWidth(11) << QString::number(t.ours.bestMs, 'f', 3) << qSetFieldWidth(11)
          << QString::number(t.ours.medianMs, 'f', 3) << qSetFieldWidth(11)
          << QString::number(t.reference.bestMs, 'f', 3) << qSetFieldWidth(8)
          << ratio(t.ours.bestMs, t.reference.bestMs) << qSetFieldWidth(0) << "  " << unit << " ("
          << reference << ")" << Qt::endl;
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

    // One ping pass over every server (the launcher's filter refuses the
    // loopback addresses, so this is the cost of the pass itself). The
    // reference builds the same number of results in a map.
    report("pingServers pass until every entry", servers,
           measure(
               1,
               [&] {
                   service.pingServers();
                   return waitFor(&service, &GamesService::pingsChanged,
                                  [&] { return service.pings().size() == servers; });
               },
               [&] {
                   QVariantMap pings;
                   for (int i = 0; i < servers; ++i)
                       pings.insert(QStringLiteral("srv-%1").arg(i), -1);
                   sink += pings.size();
                   return true;
               }),
           "a map of as many results");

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

    out() << qSetFieldWidth(40) << Qt::left << "measurement" << qSetFieldWidth(7) << Qt::right
          << "size" << qSetFieldWidth(11) << "best" << qSetFieldWidth(11) << "median"
          << qSetFieldWidth(11) << "reference" << qSetFieldWidth(8) << "ratio" << qSetFieldWidth(0)
          << "  (ratio: reference best / our best)" << Qt::endl;
    runAt(games / 4, servers / 4, 50);
    runAt(games, servers, 200);
    return 0;
}

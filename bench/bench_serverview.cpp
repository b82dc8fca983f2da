// The server page with a long server list, offscreen: from the servers
// reply to the first frame that shows them, and a full ping round until the
// frame after its last result, in tile and list mode, each beside a plain
// GridView of the same records (the references: a bare one, and one that
// shows a tile's content in plain items). Run at a quarter and at
// the full size, so that a step growing faster than the list shows.
//
// Each figure is the median of several rounds with their spread (lowest and
// highest); the pages take turns, each round starting with the next one, so a
// change in the machine's load falls on all of them alike. Ratios are the
// page's median over the reference's.
//
//   build/bench/bench_serverview [servers] [rounds] [page]   (default 2000, 5)
//
// With a page name (or a part of it, e.g. "tiles") only the pages that
// match run, for a profiler's sake; their ratios are then not printed.

#include "BenchFigures.h"
#include "DevServerFixture.h"
#include "TestEnvironment.h"

#include "core/Config.h"
#include "core/SafeUrl.h"
#include "devserver/GamesArea.h"
#include "devserver/PingResponders.h"
#include "qml/ScriptEngineSettings.h"
#include "services/GamesService.h"
#include "services/NewsService.h"
#include "services/ServerListModel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QTextStream>
#include <QtQml/qqmlextensionplugin.h>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define QUARNS_HAVE_CALLGRIND
#endif

#include <array>
#include <cstdio>
#include <memory>
#include <vector>

Q_IMPORT_QML_PLUGIN(QuarnsLauncherPlugin)

namespace {

QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

// A page that keeps the list the service delivers and shows it in a plain
// grid: its own declarations, then the delegate.
QByteArray gridPage(const char *declarations, const char *delegate)
{
    return QByteArray(R"(
import QtQuick
Item {
    property var servers: []
    Connections {
        target: gamesService
        function onServersLoaded(list) { servers = list }
    }
)") + declarations +
           R"(
    GridView {
        anchors.fill: parent
        cellWidth: 202
        cellHeight: 381
        model: servers
        delegate: )" +
           delegate + "    }\n}\n";
}

// The reference: a plain grid of the same records, with the ping read from
// the service's map.
const char *kBareCell = R"(Rectangle {
    required property var modelData
    width: 190; height: 369
    color: "#2a2a4a"
    Column {
        Text { text: modelData.title; color: "white" }
        Text { text: modelData.players + " / " + modelData.maxPlayers; color: "white" }
        Text { text: (gamesService.pings[modelData.id] ?? "…") + " ms"; color: "white" }
    }
}
)";

// The same records showing what a tile shows (poster placeholder with its
// initial and shade, category chip, status label, title, subline, player
// count and bar, ping bars and text, button), in plain items with fixed
// colours: what that content costs without the page's rules and blocks.
const char *kSameContentFills = R"(
Gradient {
    id: placeholder
    GradientStop { position: 0; color: "#4a3a8a" }
    GradientStop { position: 1; color: "#1a1a2a" }
}
Gradient {
    id: shade
    GradientStop { position: 0; color: "#00000000" }
    GradientStop { position: 1; color: "#d9000000" }
}
)";
const char *kSameContentCell = R"(Rectangle {
    required property var modelData
    readonly property var ping: gamesService.pings[modelData.id]
    width: 190; height: 369; radius: 8; clip: true
    color: "#2a2a4a"; border.width: 1; border.color: "#3a3a5a"
    Rectangle {
        x: 1; y: 1; width: 188; height: 282; gradient: placeholder
        Text {
            anchors.centerIn: parent; text: modelData.title.charAt(0)
            font.pixelSize: 48; font.bold: true; color: "#80ffffff"
        }
        Rectangle { y: parent.height * 0.55; width: parent.width; height: parent.height * 0.45; gradient: shade }
        Rectangle {
            x: 8; y: 8; width: chip.implicitWidth + 12; height: 20; radius: 4; color: "#8c000000"
            Text { id: chip; x: 6; anchors.verticalCenter: parent.verticalCenter; text: modelData.category; font.pixelSize: 11; color: "white" }
        }
        Rectangle {
            x: parent.width - 8 - width; y: 8; width: word.x + word.implicitWidth + 7; height: 20; radius: 10; color: "#8c000000"
            Rectangle { x: 7; anchors.verticalCenter: parent.verticalCenter; width: 9; height: 9; radius: 4.5; color: modelData.status === "online" ? "#4caf50" : "#ff9800" }
            Text { id: word; x: 21; anchors.verticalCenter: parent.verticalCenter; text: modelData.status; font.pixelSize: 11; color: "white" }
        }
        Text {
            x: 10; y: sub.y - 2 - height; width: parent.width - 20
            text: modelData.title; font.pixelSize: 18; font.bold: true; color: "white"
            wrapMode: Text.Wrap; maximumLineCount: 2; elide: Text.ElideRight
        }
        Text {
            id: sub; x: 10; y: parent.height - 10 - height; width: parent.width - 20
            text: modelData.map + " · " + modelData.wipeAt; font.pixelSize: 11; color: "#bfffffff"; elide: Text.ElideRight
        }
    }
    Text { id: count; x: 10; y: 293; text: modelData.players + " / " + modelData.maxPlayers; font.pixelSize: 12; font.bold: true; color: "white" }
    Rectangle { x: 10; y: count.y + count.height + 3; width: 100; height: 4; radius: 2; color: "#3a3a5a"
        Rectangle { width: parent.width * modelData.players / modelData.maxPlayers; height: 4; radius: 2; color: "#7c5cff" } }
    Rectangle { x: 120; y: 300; width: 3; height: 5; radius: 1; color: ping !== undefined ? "#4caf50" : "#3a3a5a" }
    Rectangle { x: 125; y: 297; width: 3; height: 8; radius: 1; color: ping !== undefined ? "#4caf50" : "#3a3a5a" }
    Rectangle { x: 130; y: 294; width: 3; height: 11; radius: 1; color: ping !== undefined ? "#4caf50" : "#3a3a5a" }
    Text { x: 139; y: 293; text: (ping ?? "…") + " ms"; font.pixelSize: 12; color: "#b0b0c0" }
    Rectangle {
        x: 10; y: 327; width: 170; height: 30; radius: 4; color: "#2e7d32"
        Text { anchors.centerIn: parent; text: "Connect"; font.pixelSize: 14; font.bold: true; color: "white" }
    }
}
)";

const QByteArray kServerView = R"(
import QuarnsLauncher
ServerView { applicationActive: false }
)";

struct Result {
    double loadMs = -1;
    double pingMs = -1;
    double reloadMs = -1;
};

bool waitForFrame(QQuickWindow &window)
{
    QSignalSpy frame(&window, &QQuickWindow::frameSwapped);
    window.update();
    return frame.wait(10000);
}

// Starts as the service begins to hand a delivered list on: at the first
// change of its model, or at the list's signal when the model has nothing
// to change. It is connected before the page exists, so it runs before every
// handler of the page (a page that builds or updates its delegates as the
// list arrives does so inside the measured time).
class ReplyClock {
public:
    explicit ReplyClock(GamesService &games)
    {
        const auto start = [this] {
            if (m_armed)
                m_clock.start();
            m_armed = false;
        };
        ServerListModel *model = games.serverModel();
        QObject::connect(model, &QAbstractItemModel::modelAboutToBeReset, &m_context, start);
        QObject::connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, &m_context, start);
        QObject::connect(model, &QAbstractItemModel::dataChanged, &m_context, start);
        QObject::connect(model, &QAbstractItemModel::rowsAboutToBeInserted, &m_context, start);
        QObject::connect(&games, &GamesService::serversLoaded, &m_context, start);
    }

    void arm() { m_armed = true; }
    double elapsedMs() const { return m_clock.nsecsElapsed() / 1e6; }

private:
    QObject m_context;
    QElapsedTimer m_clock;
    bool m_armed = false;
};

// For a profile of the first builds alone: with PERF_CTL_FIFO naming the
// control fifo of `perf record -D -1 --control fifo:...`, sampling runs
// only from a list's first rows to its frame. Under callgrind
// (`valgrind --tool=callgrind --instr-atstart=no`) the same spans are
// instrumented, each dumped as a part of its own under the page's name.
QByteArray profiledPage;

void perfControl(const char *command)
{
#ifdef QUARNS_HAVE_CALLGRIND
    static bool instrumented = false;
    if (RUNNING_ON_VALGRIND) {
        const bool enable = qstrcmp(command, "enable\n") == 0;
        if (enable && !instrumented) {
            CALLGRIND_START_INSTRUMENTATION;
        } else if (!enable && instrumented) {
            CALLGRIND_STOP_INSTRUMENTATION;
            CALLGRIND_DUMP_STATS_AT(profiledPage.constData());
        }
        instrumented = enable;
    }
#endif
    static const QByteArray path = qgetenv("PERF_CTL_FIFO");
    if (path.isEmpty())
        return;
    FILE *f = fopen(path.constData(), "w");
    if (f) {
        fputs(command, f);
        fclose(f);
    }
}

// From the moment the servers reply is delivered to the next frame.
double replyToFrame(QQuickWindow &window, GamesService &games, ReplyClock &clock)
{
    QSignalSpy loaded(&games, &GamesService::serversLoaded);
    clock.arm();
    games.fetchServers();
    QObject context;
    QObject::connect(games.serverModel(), &QAbstractItemModel::rowsAboutToBeInserted, &context,
                     [] { perfControl("enable\n"); });
    // Read as the frame is swapped: what the page queues for after its
    // frame (the ping round) is not part of it, nor of a profile.
    double elapsedMs = -1;
    QObject::connect(&window, &QQuickWindow::frameSwapped, &context, [&] {
        if (elapsedMs < 0 && loaded.count() > 0) {
            elapsedMs = clock.elapsedMs();
            perfControl("disable\n");
        }
    });
    const bool ok = loaded.wait(60000) && waitForFrame(window);
    perfControl("disable\n");
    return ok ? elapsedMs : -1;
}

Result run(QQmlEngine &engine, GamesService &games, GamesArea &area, const QJsonArray &list,
           const QByteArray &source, const QString &mode)
{
    Config::instance().setServersView(mode);
    ReplyClock replyClock(games);
    QQuickWindow window;
    window.resize(1280, 900);
    window.show();
    // The page is on screen with an empty list (the server page asks for
    // it itself) before the measured reply brings the long one.
    area.setServers({});
    QSignalSpy firstReply(&games, &GamesService::serversLoaded);
    QQmlComponent component(&engine);
    component.setData(source, QUrl(QStringLiteral("qrc:/bench/Page.qml")));
    std::unique_ptr<QObject> object(component.create());
    auto *item = qobject_cast<QQuickItem *>(object.get());
    if (!item) {
        out() << component.errorString() << Qt::endl;
        return {};
    }
    item->setParentItem(window.contentItem());
    item->setSize(window.size());
    if (item->property("loadState").isValid())
        firstReply.wait(10000);
    waitForFrame(window);

    Result result;
    // The empty list's ping pass must not hold back the long list's: the
    // service starts one pass per 10 s, so its clock jumps 20 s per reading.
    qint64 readings = 0;
    games.setClock([&] { return ++readings * 2 * GamesService::kPingPassIntervalMs; });
    area.setServers(list);
    result.loadMs = replyToFrame(window, games, replyClock);

    // Every server answers the ping; the round ends with its last result.
    // The server page may have started it already.
    QElapsedTimer clock;
    clock.start();
    games.pingServers();
    if (QTest::qWaitFor([&] { return games.pings().size() >= list.size(); }, 60000)) {
        QCoreApplication::processEvents();
        if (waitForFrame(window))
            result.pingMs = clock.nsecsElapsed() / 1e6;
    }

    // A reload in the warm engine: the same servers with new player counts,
    // as the page's silent reload brings them.
    QJsonArray reloaded;
    for (const QJsonValue &value : list) {
        QJsonObject server = value.toObject();
        server.insert(QStringLiteral("players"),
                      (server.value(QStringLiteral("players")).toInt() + 1) % 100);
        reloaded.append(server);
    }
    area.setServers(reloaded);
    result.reloadMs = replyToFrame(window, games, replyClock);
    games.setClock({});
    return result;
}

struct Figures {
    Figure loadMs;
    Figure reloadMs;
    Figure pingMs;
};

void printRow(const char *name, int servers, const Figures &f, const Figures *bare,
              const Figures *same)
{
    // A reference row has no ratio to itself or to a later row.
    const auto ratio = [](const Figure &ours, const Figures *reference, Figure Figures::*field) {
        return reference ? formatRatio(ours, reference->*field) : QStringLiteral("-");
    };
    out() << qSetFieldWidth(24) << Qt::left << name << qSetFieldWidth(7) << Qt::right << servers
          << qSetFieldWidth(22) << formatFigure(f.loadMs) << qSetFieldWidth(7)
          << ratio(f.loadMs, bare, &Figures::loadMs) << qSetFieldWidth(7)
          << ratio(f.loadMs, same, &Figures::loadMs) << qSetFieldWidth(22)
          << formatFigure(f.reloadMs) << qSetFieldWidth(7)
          << ratio(f.reloadMs, bare, &Figures::reloadMs) << qSetFieldWidth(7)
          << ratio(f.reloadMs, same, &Figures::reloadMs) << qSetFieldWidth(22)
          << formatFigure(f.pingMs) << qSetFieldWidth(7) << ratio(f.pingMs, bare, &Figures::pingMs)
          << qSetFieldWidth(0) << Qt::endl;
}

void runAt(int servers, int roundCount, const QString &only)
{
    DevServerFixture dev;
    dev.signInNewUser();
    DevQueryResponder responder;
    const quint16 port = responder.listen();
    QJsonArray list;
    for (int i = 0; i < servers; ++i) {
        list.append(QJsonObject{{"id", QStringLiteral("s-%1").arg(i)},
                                {"title", QStringLiteral("Server %1").arg(i)},
                                {"status", i % 5 ? "online" : "maintenance"},
                                {"players", i % 100},
                                {"maxPlayers", 100},
                                {"connectUrl", "steam://connect/203.0.113.5:27015"},
                                {"map", "Northern Reach"},
                                {"category", "Survival"},
                                {"wipeAt", "2025-04-01T18:00:00Z"},
                                {"ping", QJsonObject{{"host", "127.0.0.1"}, {"port", port}}}});
    }

    const struct {
        const char *name;
        QByteArray source;
        const char *mode;
    } pages[] = {{"GridView, bare", gridPage("", kBareCell), "tiles"},
                 {"GridView, tile content", gridPage(kSameContentFills, kSameContentCell), "tiles"},
                 {"ServerView tiles", kServerView, "tiles"},
                 {"ServerView list", kServerView, "list"}};
    constexpr size_t pageCount = std::size(pages);
    const auto chosen = [&](size_t i) {
        return only.isEmpty() || QString::fromLatin1(pages[i].name).contains(only);
    };
    std::vector<std::array<Result, pageCount>> rounds(roundCount);
    for (size_t round = 0; round < rounds.size(); ++round) {
        std::array<Result, pageCount> &results = rounds[round];
        for (size_t turn = 0; turn < pageCount; ++turn) {
            const size_t i = (round + turn) % pageCount;
            if (!chosen(i))
                continue;
            // A fresh service and engine each time: every page pays its first
            // build, and every ping round measures all servers.
            GamesService games;
            games.setPingAddressFilter([](const QHostAddress &a) { return a.isLoopback(); });
            NewsService news;
            SafeUrl safeUrl;
            QQmlEngine engine;
            // The statically linked module lives in the resources.
            engine.addImportPath(QStringLiteral("qrc:/"));
            engine.rootContext()->setContextProperty("gamesService", &games);
            engine.rootContext()->setContextProperty("newsService", &news);
            engine.rootContext()->setContextProperty("appConfig", &Config::instance());
            engine.rootContext()->setContextProperty("safeUrl", &safeUrl);
            profiledPage = QByteArray(pages[i].name) + ", " + QByteArray::number(servers);
            results[i] = run(engine, games, *dev->area<GamesArea>(), list, pages[i].source,
                             QString::fromLatin1(pages[i].mode));
        }
    }
    Figures figures[pageCount];
    for (size_t i = 0; i < pageCount; ++i) {
        const auto figureOfField = [&](double Result::*field) {
            QList<double> values;
            for (const auto &results : rounds)
                values.append(results[i].*field);
            return figureOf(values);
        };
        figures[i] = {figureOfField(&Result::loadMs), figureOfField(&Result::reloadMs),
                      figureOfField(&Result::pingMs)};
        if (!chosen(i))
            continue;
        const bool all = only.isEmpty();
        printRow(pages[i].name, servers, figures[i], all && i > 0 ? &figures[0] : nullptr,
                 all && i > 1 ? &figures[1] : nullptr);
    }
}

} // namespace

int main(int argc, char *argv[])
{
    TestEnvironment::setUp();
    TestEnvironment::setApplicationNames();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The launcher's own script engine settings, for the page and its
    // references alike.
    applyScriptEngineSettings();
    QApplication app(argc, argv);
    const int servers = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 2000;
    const int rounds = argc > 2 ? qMax(1, QString::fromLocal8Bit(argv[2]).toInt()) : 5;
    const QString only = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
    // Reply to frame: the first build of the page's entries in a fresh
    // engine, then a reload with new player counts; each beside the bare grid
    // (x bare) and the grid showing a tile's content in plain items (x same).
    out() << "ms, medians of " << rounds
          << " alternating rounds (lowest-highest); x: the page's median / the reference's"
          << Qt::endl;
    out() << qSetFieldWidth(24) << Qt::left << "page" << qSetFieldWidth(7) << Qt::right << "size"
          << qSetFieldWidth(22) << "first" << qSetFieldWidth(7) << "x bare" << qSetFieldWidth(7)
          << "x same" << qSetFieldWidth(22) << "reload" << qSetFieldWidth(7) << "x bare"
          << qSetFieldWidth(7) << "x same" << qSetFieldWidth(22) << "pings" << qSetFieldWidth(7)
          << "x bare" << qSetFieldWidth(0) << Qt::endl;
    runAt(servers / 4, rounds, only);
    runAt(servers, rounds, only);
    return 0;
}

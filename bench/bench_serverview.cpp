// The server page with a long server list, offscreen: from the servers
// reply to the first frame that shows them, and a full ping round until the
// frame after its last result, in tile and list mode, each beside a plain
// GridView of the same records (the reference). Run at a quarter and at
// the full size, so that a step growing faster than the list shows.
//
//   build/bench/bench_serverview [servers]        (default 2000)

#include "DevServerFixture.h"
#include "TestEnvironment.h"

#include "core/Config.h"
#include "core/SafeUrl.h"
#include "devserver/GamesArea.h"
#include "devserver/PingResponders.h"
#include "services/GamesService.h"
#include "services/NewsService.h"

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

#include <memory>

Q_IMPORT_QML_PLUGIN(QuarnsLauncherPlugin)

namespace {

QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

// The reference: a plain grid of the same records, with the ping read from
// the service's map.
const char *kReference = R"(
import QtQuick
Item {
    property var servers: []
    Connections {
        target: gamesService
        function onServersLoaded(list) { servers = list }
    }
    GridView {
        anchors.fill: parent
        cellWidth: 202
        cellHeight: 381
        model: servers
        delegate: Rectangle {
            required property var modelData
            width: 190; height: 369
            color: "#2a2a4a"
            Column {
                Text { text: modelData.title; color: "white" }
                Text { text: modelData.players + " / " + modelData.maxPlayers; color: "white" }
                Text { text: (gamesService.pings[modelData.id] ?? "…") + " ms"; color: "white" }
            }
        }
    }
}
)";

const char *kServerView = R"(
import QuarnsLauncher
ServerView { applicationActive: false }
)";

struct Result {
    double loadMs = -1;
    double pingMs = -1;
};

bool waitForFrame(QQuickWindow &window)
{
    QSignalSpy frame(&window, &QQuickWindow::frameSwapped);
    window.update();
    return frame.wait(10000);
}

Result run(QQmlEngine &engine, GamesService &games, const char *source, const QString &mode,
           int servers)
{
    Config::instance().setServersView(mode);
    QQuickWindow window;
    window.resize(1280, 900);
    window.show();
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
    waitForFrame(window);

    Result result;
    QElapsedTimer clock;
    QMetaObject::Connection started =
        QObject::connect(&games, &GamesService::serversLoaded, [&] { clock.start(); });
    QSignalSpy loaded(&games, &GamesService::serversLoaded);
    games.fetchServers();
    if (loaded.wait(60000) && waitForFrame(window))
        result.loadMs = clock.nsecsElapsed() / 1e6;
    QObject::disconnect(started);

    // Every server answers the ping; the round ends with its last result.
    clock.start();
    games.pingServers();
    if (QTest::qWaitFor([&] { return games.pings().size() >= servers; }, 60000)) {
        QCoreApplication::processEvents();
        if (waitForFrame(window))
            result.pingMs = clock.nsecsElapsed() / 1e6;
    }
    return result;
}

void runAt(int servers)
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
    dev->area<GamesArea>()->setServers(list);

    const struct {
        const char *name;
        const char *source;
        const char *mode;
    } pages[] = {{"GridView reference", kReference, "tiles"},
                 {"ServerView tiles", kServerView, "tiles"},
                 {"ServerView list", kServerView, "list"}};
    double referenceLoad = 0;
    double referencePing = 0;
    for (const auto &page : pages) {
        // A fresh service each time, so every ping round measures all.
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
        const Result r = run(engine, games, page.source, QString::fromLatin1(page.mode), servers);
        if (referenceLoad == 0) {
            referenceLoad = r.loadMs;
            referencePing = r.pingMs;
        }
        out() << qSetFieldWidth(24) << Qt::left << page.name << qSetFieldWidth(8) << Qt::right
              << servers << qSetFieldWidth(14) << QString::number(r.loadMs, 'f', 1)
              << qSetFieldWidth(8) << QString::number(r.loadMs / referenceLoad, 'f', 2)
              << qSetFieldWidth(14) << QString::number(r.pingMs, 'f', 1) << qSetFieldWidth(8)
              << QString::number(r.pingMs / referencePing, 'f', 2) << qSetFieldWidth(0) << Qt::endl;
    }
}

} // namespace

int main(int argc, char *argv[])
{
    TestEnvironment::setUp();
    TestEnvironment::setApplicationNames();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int servers = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 2000;
    out() << qSetFieldWidth(24) << Qt::left << "page" << qSetFieldWidth(8) << Qt::right << "size"
          << qSetFieldWidth(14) << "reply->frame" << qSetFieldWidth(8) << "ratio"
          << qSetFieldWidth(14) << "ping round" << qSetFieldWidth(8) << "ratio" << qSetFieldWidth(0)
          << Qt::endl;
    runAt(servers / 4);
    runAt(servers);
    return 0;
}

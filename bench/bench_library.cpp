// The library view offscreen with the real services against the in-process
// devserver: built with a large library in 40 categories (to the first
// frame from the page's creation, and from the list's delivery), one search
// keystroke, and the sidebar scrolled end to end, each beside a plain ListView of the same rows as
// the reference. The two pages take turns, each round starting with the other; every figure is the
// median of the rounds with their spread. Two sizes show whether a step grows faster than the
// number of games.
//
//   build/bench/bench_library [games] [rounds]     (defaults 5000 and 5)

#include "BenchFigures.h"
#include "DevServerFixture.h"
#include "TestEnvironment.h"

#include "app/ServiceAssembly.h"
#include "core/Config.h"
#include "core/Localization.h"
#include "core/SafeUrl.h"
#include "devserver/GamesArea.h"
#include "qml/ScriptEngineSettings.h"
#include "services/GamesService.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonArray>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <memory>

Q_IMPORT_QML_PLUGIN(QuarnsLauncherPlugin)

namespace {

QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

// The library view, and the reference: a ListView of the same rows fed by
// the same request.
const char *kViewQml = R"(
import QtQuick
import QuarnsLauncher
Window {
    width: 1200; height: 800; visible: true
    property alias view: view
    LibraryView { id: view; anchors.fill: parent }
}
)";
const char *kReferenceQml = R"(
import QtQuick
Window {
    id: window
    width: 1200; height: 800; visible: true
    property var games: []
    readonly property int gameCount: games.length
    property string filter: ""
    readonly property var shown: {
        const key = filter.trim().toLowerCase()
        return key === "" ? games : games.filter(g => String(g.title).toLowerCase().indexOf(key) >= 0)
    }
    property alias listing: listing
    Component.onCompleted: gamesService.fetchLibrary()
    Connections {
        target: gamesService
        function onLibraryLoaded(list) { window.games = list }
    }
    ListView {
        id: listing
        width: 260; height: parent.height
        model: window.shown
        delegate: Rectangle {
            required property var modelData
            width: 260; height: 40
            Text { anchors.centerIn: parent; textFormat: Text.PlainText; text: modelData.title }
        }
    }
}
)";

bool nextFrame(QQuickWindow *window)
{
    QSignalSpy swapped(window, &QQuickWindow::frameSwapped);
    window->update();
    return swapped.wait(10000);
}

bool waitUntil(const std::function<bool()> &condition)
{
    QElapsedTimer clock;
    clock.start();
    // Sleeps until the next event; the ticker makes sure one comes, so the
    // condition is looked at every 5 ms without keeping a core busy.
    QTimer ticker;
    ticker.start(5);
    while (!condition()) {
        if (clock.elapsed() > 60000)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

struct Figures {
    double buildMs = -1;
    double dataMs = -1;
    double keystrokeMs = -1;
    double scrollMs = -1;
};

struct Rounds {
    QList<double> buildMs;
    QList<double> dataMs;
    QList<double> keystrokeMs;
    QList<double> scrollMs;

    void append(const Figures &f)
    {
        buildMs.append(f.buildMs);
        dataMs.append(f.dataMs);
        keystrokeMs.append(f.keystrokeMs);
        scrollMs.append(f.scrollMs);
    }
};

Figures run(QQmlEngine &engine, const char *qml, bool isView, int games)
{
    Figures f;
    QQmlComponent component(&engine);
    component.setData(qml, QUrl());
    QElapsedTimer clock;
    clock.start();
    // The list's delivery starts the second clock. Handlers in QML run
    // before any connection made in C++, so the clock starts on the signal
    // the service sends just before the list: the reference's script handler
    // is timed as well as the view's model.
    QElapsedTimer delivered;
    auto *service = qobject_cast<GamesService *>(
        engine.rootContext()->contextProperty(QStringLiteral("gamesService")).value<QObject *>());
    const QMetaObject::Connection onDelivery =
        QObject::connect(service, &GamesService::cacheChanged, service, [&delivered] {
            if (!delivered.isValid())
                delivered.start();
        });
    std::unique_ptr<QObject> root(component.create());
    auto *window = qobject_cast<QQuickWindow *>(root.get());
    if (!window) {
        out() << component.errorString() << Qt::endl;
        return f;
    }
    QObject *model = isView ? root->property("view").value<QObject *>() : root.get();
    // Both count their games, so looking costs neither a copy of the list.
    if (!waitUntil([&] { return model->property("gameCount").toInt() == games; }) ||
        !nextFrame(window)) {
        QObject::disconnect(onDelivery);
        return f;
    }
    f.buildMs = clock.nsecsElapsed() / 1e6;
    f.dataMs = delivered.isValid() ? delivered.nsecsElapsed() / 1e6 : -1;
    QObject::disconnect(onDelivery);

    // One keystroke in the search box.
    QObject *search = isView ? model->property("sidebar")
                                   .value<QObject *>()
                                   ->property("searchField")
                                   .value<QObject *>()
                             : nullptr;
    clock.restart();
    if (search)
        search->setProperty("text", QStringLiteral("7"));
    else
        model->setProperty("filter", QStringLiteral("7"));
    nextFrame(window);
    f.keystrokeMs = clock.nsecsElapsed() / 1e6;
    if (search)
        search->setProperty("text", QString());
    else
        model->setProperty("filter", QString());
    nextFrame(window);

    // The sidebar list from top to bottom, one screen per frame.
    auto *listing = qobject_cast<QQuickItem *>(
        isView
            ? model->property("sidebar").value<QObject *>()->property("listing").value<QObject *>()
            : model->property("listing").value<QObject *>());
    clock.restart();
    const qreal page = listing->height();
    for (qreal y = 0;; y += page) {
        const qreal end = listing->property("contentHeight").toReal() - page;
        listing->setProperty("contentY", std::min(y, end));
        nextFrame(window);
        if (y >= end)
            break;
    }
    f.scrollMs = clock.nsecsElapsed() / 1e6;
    return f;
}

void runAt(int games, int rounds)
{
    DevServerFixture dev;
    const int user = dev.signInNewUser().id;
    GamesArea &area = *dev.server().area<GamesArea>();
    QJsonArray data;
    for (int id = 1; id <= games; ++id) {
        data.append(QJsonObject{{"id", id},
                                {"title", QStringLiteral("Game number %1").arg(id)},
                                {"description", "A game for the benchmark."},
                                {"version", "1.0.0"},
                                {"installed_version", QJsonValue()},
                                {"executable_path", "Game.exe"}});
    }
    // The launcher asks for one page; this answer holds the whole library.
    dev.server().setOverride("GET", "/api/games/library",
                             DevOverride::answer(200, {{"data", data}}, -1));
    for (int c = 0; c < 40; ++c) {
        QList<int> ids;
        for (int id = 1 + c; id <= games / 2; id += 40)
            ids.append(id);
        area.addCategory(user, QStringLiteral("Category %1").arg(c), ids);
    }

    ServiceAssembly assembly(false);
    SafeUrl safeUrl;
    Localization localization;
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    assembly.exposeTo(engine, &safeUrl, &localization);

    // One run of each is easily off on a busy machine: the view and its
    // reference take turns, and which of them goes first alternates.
    Rounds views, references;
    for (int round = 0; round < rounds; ++round) {
        if (round % 2 == 0) {
            views.append(run(engine, kViewQml, true, games));
            references.append(run(engine, kReferenceQml, false, games));
        } else {
            references.append(run(engine, kReferenceQml, false, games));
            views.append(run(engine, kViewQml, true, games));
        }
    }
    auto line = [&](const char *what, const QList<double> &v, const QList<double> &r) {
        const Figure view = figureOf(v);
        const Figure reference = figureOf(r);
        out() << qSetFieldWidth(30) << Qt::left << what << qSetFieldWidth(7) << Qt::right << games
              << qSetFieldWidth(26) << formatFigure(view) << qSetFieldWidth(26)
              << formatFigure(reference) << qSetFieldWidth(8) << formatRatio(view, reference)
              << qSetFieldWidth(0) << Qt::endl;
    };
    line("page opened to first frame", views.buildMs, references.buildMs);
    line("list delivered to first frame", views.dataMs, references.dataMs);
    line("one search keystroke", views.keystrokeMs, references.keystrokeMs);
    line("sidebar scrolled end to end", views.scrollMs, references.scrollMs);
}

} // namespace

int main(int argc, char **argv)
{
    TestEnvironment::setUp();
    TestEnvironment::setApplicationNames();
    // The launcher's own script engine settings, for the views and their
    // references alike.
    applyScriptEngineSettings();
    QGuiApplication app(argc, argv);
    const int games = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 5000;
    const int rounds = argc > 2 ? std::max(1, QString::fromLocal8Bit(argv[2]).toInt()) : 5;
    QTemporaryDir gamesFolder;
    Config::instance().setAutoUpdate(false);
    Config::instance().setInstallPath(gamesFolder.path());
    out() << "ms, median of " << rounds
          << " rounds (lowest-highest); ratio: the view's median / the list's" << Qt::endl;
    out() << qSetFieldWidth(30) << Qt::left << "step" << qSetFieldWidth(7) << Qt::right << "games"
          << qSetFieldWidth(26) << "view" << qSetFieldWidth(26) << "plain ListView"
          << qSetFieldWidth(8) << "ratio" << qSetFieldWidth(0) << Qt::endl;
    runAt(games / 2, rounds);
    runAt(games, rounds);
    return 0;
}

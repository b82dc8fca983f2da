#include "app/ServiceAssembly.h"
#include "core/Config.h"
#include "core/DarkTitleBar.h"
#include "core/LazyFileIcon.h"
#include "core/Localization.h"
#include "core/Log.h"
#include "core/QuitOnRequest.h"
#include "core/SafeUrl.h"
#include "core/SingleInstance.h"
#include "core/Startup.h"
#include "platform/DesktopOpener.h"
#include "qml/ScriptEngineSettings.h"
#include "services/TemporaryFileSweep.h"

#include <QApplication>
#include <QFontDatabase>
#include <QIcon>
#include <QImageReader>
#include <QQmlAbstractUrlInterceptor>
#include <QQmlApplicationEngine>
#include <QQmlFileSelector>
#include <QQuickWindow>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QThreadPool>
#include <QtQml/qqmlextensionplugin.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>

Q_IMPORT_QML_PLUGIN(QuarnsLauncherPlugin)

namespace {

QList<QWindow *> rootWindows(QQmlApplicationEngine &engine)
{
    QList<QWindow *> windows;
    for (QObject *object : engine.rootObjects()) {
        if (auto *window = qobject_cast<QWindow *>(object))
            windows.append(window);
    }
    return windows;
}

// Each size is read when the platform asks for it, not before the first frame.
QIcon applicationIcon()
{
    QList<LazyFileIconEngine::File> files;
    for (int size : {16, 20, 24, 32, 40, 48, 64, 96, 128, 256})
        files.append({QSize(size, size), QStringLiteral(":/branding/app-%1.png").arg(size)});
    return lazyFileIcon(files);
}

void logScreen()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    logInfo(QStringLiteral("Screen: %1x%2 logical, ratio %3, %4 dpi, setting '%5'")
                .arg(screen->geometry().width())
                .arg(screen->geometry().height())
                .arg(screen->devicePixelRatio(), 0, 'g', 6)
                .arg(std::lround(screen->logicalDotsPerInch()))
                .arg(Config::instance().uiScale()));
}

// With QUARNS_REPORT_FIRST_FRAME set (the start-up benchmark sets it),
// "first-frame" goes to standard output once the window has shown its first
// frame. Written by the thread that swapped the frame: queued to the GUI
// thread, it would wait behind that thread's next frame.
void reportFirstFrameWhenAsked(QWindow *window)
{
    auto *quickWindow = qobject_cast<QQuickWindow *>(window);
    if (!quickWindow || !qEnvironmentVariableIsSet("QUARNS_REPORT_FIRST_FRAME"))
        return;
    QObject::connect(
        quickWindow, &QQuickWindow::frameSwapped, quickWindow,
        [] {
            std::fputs("first-frame\n", stdout);
            std::fflush(stdout);
        },
        Qt::ConnectionType(Qt::DirectConnection | Qt::SingleShotConnection));
}

// Work that the first frame needs and no window does: the font list, for
// which fontconfig reads its whole configuration (about a tenth of the
// start), and the image-format plugins that the first decoded image asks
// for. A worker does both while the services and the QML load; both are
// thread-safe, and the GUI thread waits for the font list only if it needs
// it before the worker is done.
void warmUpInBackground()
{
    QThreadPool::globalInstance()->start([] {
        QFontDatabase::families();
        QImageReader::supportedImageFormats();
    });
}

} // namespace

int main(int argc, char *argv[])
{
    // Past a file-size limit (ulimit -f) a write fails with EFBIG, which every
    // writer reports, instead of the kernel ending the launcher. A handler
    // that does nothing rather than SIG_IGN: an ignored signal would stay
    // ignored in every game and program the launcher starts. Set before any
    // thread exists.
    struct sigaction onSizeLimit {};
    onSizeLimit.sa_handler = [](int) {};
    ::sigaction(SIGXFSZ, &onSizeLimit, nullptr);
    QCoreApplication::setApplicationName(QStringLiteral("RerideDudaRuvedidi"));
    QCoreApplication::setOrganizationName(QStringLiteral("VazazaDadud"));
    const QByteArray savedRoundingPolicy = prepareScaleEnvironment();
    applyScriptEngineSettings();

    // Qt.labs.platform's tray icon, menus and folder dialog fall back to
    // widgets on Linux, so the application object is a QApplication.
    QApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral(QUARNS_VERSION));
    // Lets the desktop match the window to the installed entry, with the
    // product's name and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("RerideDudaRuvedidi"));

    setUpLogFile();
    const bool autostart = hasAutostartFlag(QCoreApplication::arguments());

    const QString instanceKey = singleInstanceKey();
    if (!claimSingleInstance(instanceKey, autostart))
        return 0;
    warmUpInBackground();

    QGuiApplication::setQuitOnLastWindowClosed(false);

    DarkTitleBar darkTitleBar;
    app.installEventFilter(&darkTitleBar);
    QuitOnRequest quitOnRequest;
    quitOnRequest.listen();
    quitOnRequest.listenForTerminationSignals();

    logInfo(QStringLiteral("RerideDudaRuvedidi starting..."));
    if (autostart)
        logInfo(QStringLiteral("Started by the desktop session's autostart"));
    logInfo(uiScaleLogLine(qgetenv("QT_SCALE_FACTOR")));
    const QString policyWarning = roundingPolicyWarning(savedRoundingPolicy);
    if (!policyWarning.isEmpty())
        logWarning(policyWarning);

    Config::instance().load(QStringLiteral(":/config/launcher_config.json"));
    logScreen();
    logInfo(QStringLiteral("Games folder: %1 (%2)")
                .arg(Config::instance().installPath(), Config::instance().installPathIsDefault()
                                                           ? QStringLiteral("default")
                                                           : QStringLiteral("chosen")));

    ServiceAssembly services(autostart, [] { return QSystemTrayIcon::isSystemTrayAvailable(); });

    // Ended first at the quit, before anything a view reads goes.
    std::optional<QQmlApplicationEngine> views;
    QQmlApplicationEngine &engine = views.emplace();
    engine.addImportPath(QStringLiteral("qrc:/"));
    // The views have no file-selector variants ("+" folders). The selector
    // that the engine installs on its first load would probe five of them
    // beside every QML file and image it loads, about a twentieth of the
    // work before the first frame; it is made now and taken out again.
    QQmlFileSelector::get(&engine);
    for (QQmlAbstractUrlInterceptor *interceptor : engine.urlInterceptors())
        engine.removeUrlInterceptor(interceptor);
    SingleInstanceServer instanceServer(instanceKey, [&engine] { return rootWindows(engine); });

    // Links and folders, also those the views hand to Qt directly, go to
    // xdg-open here, so that one nothing opened reaches the window's notice.
    DesktopOpener desktopOpener;
    desktopOpener.handleSchemes({QStringLiteral("https"), QStringLiteral("file"),
                                 QStringLiteral("steam"), QStringLiteral("ts3server"),
                                 QStringLiteral("fivem")});
    SafeUrl safeUrl;
    QObject::connect(&desktopOpener, &DesktopOpener::finished, &safeUrl,
                     &SafeUrl::reportOpenResult);
    Localization localization;
    services.exposeTo(engine, &safeUrl, &localization);

    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreationFailed, &app,
        [] { QCoreApplication::exit(-1); }, Qt::QueuedConnection);
    // Qt 6.4 has no loadFromModule; the module's root type is loaded by URL.
    engine.load(QUrl(QStringLiteral("qrc:/QuarnsLauncher/Main.qml")));
    const QList<QWindow *> windows = rootWindows(engine);
    for (QWindow *window : windows) {
        reportFirstFrameWhenAsked(window);
        window->winId();
    }

    // Temporary files that writes of a killed run left behind; the walk runs
    // on a thread of its own and stops when the launcher does.
    TemporaryFileSweep leftoverSweep;
    afterFirstFrame(windows.value(0), [&services, &leftoverSweep] {
        // Restoring a stored sign-in starts network work and fills the
        // services; none of it is needed for the first frame.
        services.scheduleSessionRestore();
        leftoverSweep.start(TemporaryFileSweep::launcherPlan());
        // An X11 window gets every size of its icon at once, each read,
        // decoded and converted on the GUI thread (about 8 ms); the window
        // manager takes the icon as well a moment after the window is mapped.
        QGuiApplication::setWindowIcon(applicationIcon());
    });
    logInfo(QStringLiteral("Application started successfully"));
    const int exitCode = app.exec();
    // The views go before the objects they read (the link gate, the
    // language, the services): a view that outlived one would see it turn
    // to null and fail in every binding that reads it.
    views.reset();
    return exitCode;
}

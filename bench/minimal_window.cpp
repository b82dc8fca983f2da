// The reference of bench_startup: the smallest Qt Quick program that shows a
// window of the launcher's size with a line of text. It reports its first
// frame the way the launcher does when QUARNS_REPORT_FIRST_FRAME is set.
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <cstdio>

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData(R"(
        import QtQuick
        Window {
            width: 1280
            height: 800
            visible: true
            color: "#1a1a2e"
            Text {
                anchors.centerIn: parent
                text: "Sign in"
                color: "white"
                font.pixelSize: 24
            }
        }
    )");
    if (engine.rootObjects().isEmpty())
        return 1;
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [] {
            std::fputs("first-frame\n", stdout);
            std::fflush(stdout);
        },
        Qt::SingleShotConnection);
    return app.exec();
}

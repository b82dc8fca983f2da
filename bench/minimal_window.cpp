// The references of bench_startup: the smallest Qt Quick program that shows a
// window of the launcher's size with a line of text, either a plain Window
// with a Text or, with --controls, what the launcher's window loads anyway: a
// Qt Quick Controls ApplicationWindow in the Basic style with one Label. With
// --card that window also draws what any sign-in card draws, a rounded
// rectangle and the logo at its size on the card: under a software GL driver
// the first start compiles the shaders of both. It reports its first frame
// the way the launcher does when QUARNS_REPORT_FIRST_FRAME is set.
#include <QByteArray>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <cstdio>
#include <cstring>

namespace {

const char *kPlainWindow = R"(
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
)";

// The Controls window; `card` is drawn under its Label.
QByteArray controlsWindow(const char *card)
{
    return QByteArray(R"(
    import QtQuick
    import QtQuick.Controls.Basic
    ApplicationWindow {
        width: 1280
        height: 800
        visible: true
        color: "#1a1a2e"
        )") +
           card + R"(
        Label {
            anchors.centerIn: parent
            text: "Sign in"
            color: "white"
            font.pixelSize: 24
        }
    }
)";
}

const char *kCard = R"(
        Rectangle {
            anchors.centerIn: parent
            width: 420
            height: 360
            radius: 8
            color: "#24243e"
        }
        Image {
            anchors.horizontalCenter: parent.horizontalCenter
            y: 260
            source: "qrc:/branding/logo-104.png"
            sourceSize.width: 104
            sourceSize.height: 104
        }
)";

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    const char *mode = argc > 1 ? argv[1] : "";
    QQmlApplicationEngine engine;
    engine.loadData(std::strcmp(mode, "--controls") == 0 ? controlsWindow("")
                    : std::strcmp(mode, "--card") == 0   ? controlsWindow(kCard)
                                                         : QByteArray(kPlainWindow));
    if (engine.rootObjects().isEmpty())
        return 1;
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [] {
            std::fputs("first-frame\n", stdout);
            std::fflush(stdout);
        },
        Qt::ConnectionType(Qt::DirectConnection | Qt::SingleShotConnection));
    return app.exec();
}

import QtQuick
import QtQuick.Layouts
import QuarnsLauncher

// A small card for one game's running download or installation: name,
// amount loaded, transfer rate, pause/resume and cancel, and a progress
// track. It shows what it is given and reports the buttons' clicks; all
// state belongs to its user.
Rectangle {
    id: bar

    property string gameName: qsTr("Game")
    property real progress: 0.0
    property string speed: "0 MB/s"
    property string downloaded: "0 MB"
    property string totalSize: "0 MB"
    property bool paused: false
    property bool downloading: false

    signal pauseClicked()
    signal resumeClicked()
    signal cancelClicked()

    implicitHeight: 72
    height: 72
    radius: Theme.borderRadius
    color: Theme.surface

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: Theme.spacing
        spacing: Theme.spacingSmall

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacing

            Text {
                objectName: "nameText"
                Layout.fillWidth: true
                textFormat: Text.PlainText
                text: bar.gameName
                font.pixelSize: Theme.fontSizeNormal
                font.bold: true
                color: Theme.textPrimary
            }

            Text {
                objectName: "sizeText"
                textFormat: Text.PlainText
                text: bar.downloaded + " / " + bar.totalSize
                font.pixelSize: Theme.fontSizeSmall
                color: Theme.textSecondary
            }

            Text {
                objectName: "rateText"
                textFormat: Text.PlainText
                text: bar.speed
                visible: bar.downloading && !bar.paused
                font.pixelSize: Theme.fontSizeSmall
                color: Theme.accent
            }

            Rectangle {
                objectName: "pauseButton"
                Layout.preferredWidth: 28
                Layout.preferredHeight: 28
                radius: 14
                visible: bar.downloading
                color: pauseArea.containsMouse ? Theme.accentHover : Theme.accent

                Text {
                    anchors.centerIn: parent
                    objectName: "pauseGlyph"
                    textFormat: Text.PlainText
                    text: bar.paused ? "▶" : "⏸"
                    font.pixelSize: 12
                    color: Theme.textPrimary
                }

                MouseArea {
                    id: pauseArea
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: bar.paused ? bar.resumeClicked() : bar.pauseClicked()
                }
            }

            Rectangle {
                objectName: "cancelButton"
                Layout.preferredWidth: 28
                Layout.preferredHeight: 28
                radius: 14
                visible: bar.downloading
                color: cancelArea.containsMouse ? Theme.error : Theme.surfaceLight

                Text {
                    anchors.centerIn: parent
                    textFormat: Text.PlainText
                    text: "✕"
                    font.pixelSize: 12
                    color: Theme.textPrimary
                }

                MouseArea {
                    id: cancelArea
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: bar.cancelClicked()
                }
            }
        }

        Rectangle {
            objectName: "track"
            Layout.fillWidth: true
            Layout.preferredHeight: 6
            radius: 3
            color: Theme.backgroundDark

            Rectangle {
                objectName: "fill"
                height: parent.height
                width: parent.width * bar.progress
                radius: 3
                color: bar.paused ? Theme.warning : Theme.accent
                Behavior on width {
                    NumberAnimation { duration: Theme.animationDuration; easing.type: Easing.Linear }
                }
            }
        }
    }
}

import QtQuick
import QtQuick.Layouts
import QuarnsLauncher

// A small card for one game's running download or installation: name,
// amount loaded (or what happens before anything is loaded), transfer rate,
// pause/resume and cancel as icon buttons, and a progress track. It shows what it is given and reports the buttons' clicks; all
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
    // Shown in place of the amounts while set: the check before any file
    // is fetched has no amounts to show yet.
    property string statusText: ""

    // Line icons on the 24 grid, drawn like the other icon buttons.
    readonly property string pausePath: "M9 5v14M15 5v14"
    readonly property string resumePath: "M8 5l11 7-11 7z"
    readonly property string cancelPath: "M6 6l12 12M18 6L6 18"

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
                text: bar.statusText !== "" ? bar.statusText
                                            : bar.downloaded + " / " + bar.totalSize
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

            SymbolButton {
                objectName: "pauseButton"
                Layout.preferredWidth: 32
                Layout.preferredHeight: 32
                visible: bar.downloading
                symbol: bar.paused ? bar.resumePath : bar.pausePath
                iconSize: 18
                hoverFill: Theme.surfaceLight
                hoverColor: Theme.accentHover
                tip: bar.paused ? qsTr("Resume") : qsTr("Pause")
                onClicked: bar.paused ? bar.resumeClicked() : bar.pauseClicked()
            }

            SymbolButton {
                objectName: "cancelButton"
                Layout.preferredWidth: 32
                Layout.preferredHeight: 32
                visible: bar.downloading
                symbol: bar.cancelPath
                iconSize: 18
                hoverFill: Theme.surfaceLight
                hoverColor: Theme.error
                tip: qsTr("Cancel")
                onClicked: bar.cancelClicked()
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

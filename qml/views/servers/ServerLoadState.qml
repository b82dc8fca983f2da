import QtQuick
import QtQuick.Layouts
import QuarnsLauncher

// What the server page shows while no list can be shown: loading, a failed
// load or an empty list. Texts belong to the page ("ServerView").
Item {
    id: screen

    required property string loadState
    required property string loadError

    signal reloadRequested()

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(screen.width, 480)
        spacing: Theme.spacing

        Text {
            objectName: "stateSymbol"
            Layout.alignment: Qt.AlignHCenter
            text: screen.loadState === "loading" ? "⏳" : "⚠"
            font.pixelSize: Theme.fontSizeHeader
            color: screen.loadState === "loading" ? Theme.textMuted : Theme.warning
        }

        Text {
            objectName: "stateHeading"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: screen.loadState === "loading" ? qsTranslate("ServerView", "Loading servers …")
                : screen.loadState === "empty" ? qsTranslate("ServerView", "No servers found.")
                : qsTranslate("ServerView", "The server list could not be loaded.")
            font.pixelSize: Theme.fontSizeLarge
            font.bold: true
            color: Theme.textPrimary
        }

        Text {
            objectName: "stateDetail"
            Layout.fillWidth: true
            visible: screen.loadState !== "loading"
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: screen.loadState === "empty"
                  ? qsTranslate("ServerView", "The server returned an empty list. Either no server has been added yet, or something went wrong while adding one.")
                  : (screen.loadError !== "" ? screen.loadError + " " : "")
                    + qsTranslate("ServerView", "Check your connection and try again.")
            font.pixelSize: Theme.fontSizeNormal
            color: Theme.textSecondary
        }

        CustomButton {
            objectName: "stateButton"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: Theme.spacingSmall
            visible: screen.loadState !== "loading"
            text: screen.loadState === "empty" ? qsTranslate("ServerView", "Refresh")
                                               : qsTranslate("ServerView", "Try again")
            onClicked: screen.reloadRequested()
        }
    }
}

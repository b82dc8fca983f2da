import QtQuick
import QtQuick.Layouts
import QuarnsLauncher

// The slim strip under the menu bar that stands while a launcher update is
// known, downloading, ready or failed, on the sign-in view and in the main
// layout alike.
Rectangle {
    id: banner

    // The version put off with "Later" or "Postpone" in this run.
    property string dismissedVersion: ""
    // The start-up popup says the same in large; two prompts are too many.
    property bool popupOpen: false

    signal dismissed(string version)

    readonly property string state_: autoUpdater.updateState
    readonly property string percent: Math.round(autoUpdater.downloadProgress * 100) + " %"

    height: 46
    z: 100
    color: Theme.backgroundLight
    visible: (state_ !== "idle" || autoUpdater.updateAvailable)
             && autoUpdater.latestVersion !== dismissedVersion && !popupOpen

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        color: Theme.surface
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: Theme.spacingLarge
        anchors.rightMargin: Theme.spacingLarge
        spacing: Theme.spacing

        Text {
            objectName: "bannerText"
            Layout.fillWidth: true
            elide: Text.ElideMiddle
            textFormat: Text.PlainText
            font.pixelSize: Theme.fontSizeNormal
            color: banner.state_ === "error" ? Theme.error : Theme.textPrimary
            text: {
                switch (banner.state_) {
                case "downloading":
                    return qsTr("Downloading launcher update %1 … %2 %").arg(autoUpdater.latestVersion)
                        .arg(Math.round(autoUpdater.downloadProgress * 100))
                case "ready":
                    return qsTr("Update %1 is ready to install").arg(autoUpdater.latestVersion)
                case "error":
                    return qsTr("Update failed: %1").arg(autoUpdater.lastError)
                default:
                    return qsTr("Launcher update %1 available").arg(autoUpdater.latestVersion)
                }
            }
        }

        CustomButton {
            objectName: "bannerDownload"
            Layout.preferredHeight: 30
            visible: banner.state_ === "idle" || banner.state_ === "downloading"
            enabled: banner.state_ !== "downloading"
            text: banner.state_ === "downloading" ? banner.percent : qsTr("Download and install")
            onClicked: autoUpdater.downloadAndInstall()
        }

        CustomButton {
            objectName: "bannerRestart"
            Layout.preferredHeight: 30
            visible: banner.state_ === "ready"
            text: qsTr("Restart now")
            onClicked: autoUpdater.installAndRestart()
        }

        CustomButton {
            objectName: "bannerLater"
            Layout.preferredHeight: 30
            flat: true
            text: banner.state_ === "error" ? qsTr("Try again") : qsTr("Later")
            onClicked: {
                if (banner.state_ === "error")
                    autoUpdater.checkForUpdate()
                else
                    banner.dismissed(autoUpdater.latestVersion)
            }
        }
    }
}

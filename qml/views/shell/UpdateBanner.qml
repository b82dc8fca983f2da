import QtQuick
import QtQuick.Layouts
import QuarnsLauncher
import "../../components/SizeFormat.js" as SizeFormat

// The slim strip under the menu bar that stands while a launcher update is
// known, downloading, ready or failed, on the sign-in view and in the main
// layout alike.
Rectangle {
    id: banner

    // The version put off with "Later" or "Postpone" in this run.
    property string dismissedVersion: ""
    // The start-up popup says the same in large; two prompts are too many.
    property bool popupOpen: false

    // How long the answer to the user's own check, that the launcher is up
    // to date, stands.
    property int upToDateMs: 8000
    // True while the user's check waits for its answer, and while the
    // banner says the launcher is up to date. Background checks say nothing.
    property bool checkPending: false
    property bool upToDateShown: false
    // Becomes true the first time the banner shows.
    property bool contentBuilt: false

    signal dismissed(string version)
    // The user's own check answered with an update or a failure: a version
    // put off before shows again. Checks the launcher makes by itself keep
    // quiet about it.
    signal dismissalLifted()

    readonly property string state_: autoUpdater.updateState
    readonly property string percent: Math.round(autoUpdater.downloadProgress * 100) + " %"
    // The answer gives way at once to anything the updater reports later.
    readonly property bool sayUpToDate: upToDateShown && state_ === "idle" && !autoUpdater.updateAvailable

    // The user's "Check for updates"; its answer shows here.
    function checkNow() {
        upToDateShown = false
        // The check's own state change happens within the call; only the
        // answer that comes later counts.
        checkPending = false
        autoUpdater.checkForUpdate()
        checkPending = true
    }

    function checkAnswered() {
        checkPending = false
        upToDateShown = autoUpdater.updateState === "idle" && !autoUpdater.updateAvailable
                        && autoUpdater.lastCheckResult === "succeeded"
        if (upToDateShown)
            upToDateTimer.restart()
        else
            dismissalLifted()
    }

    height: 46
    z: 100
    color: Theme.backgroundLight
    visible: sayUpToDate
             || ((state_ !== "idle" || autoUpdater.updateAvailable)
                 && autoUpdater.latestVersion !== dismissedVersion && !popupOpen)

    Connections {
        target: autoUpdater
        enabled: banner.checkPending
        function onUpdateStatusChanged() { banner.checkAnswered() }
    }

    Timer {
        id: upToDateTimer
        interval: banner.upToDateMs
        onTriggered: banner.upToDateShown = false
    }

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        color: Theme.surface
    }

    // The strip's content is built the first time it shows, then kept: at
    // start the banner is hidden, and the first frame does not wait for it.
    onVisibleChanged: if (visible) contentBuilt = true
    Component.onCompleted: if (visible) contentBuilt = true

    Loader {
        anchors.fill: parent
        anchors.leftMargin: Theme.spacingLarge
        anchors.rightMargin: Theme.spacingLarge
        active: banner.contentBuilt
        sourceComponent: Component {
            RowLayout {
                spacing: Theme.spacing

                Text {
                    objectName: "bannerText"
                    Layout.fillWidth: true
                    elide: Text.ElideMiddle
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.fontSizeNormal
                    color: banner.state_ === "error" ? Theme.error : Theme.textPrimary
                    text: {
                        if (banner.sayUpToDate)
                            return qsTr("The launcher is up to date (version %1).").arg(appConfig.launcherVersion)
                        switch (banner.state_) {
                        case "downloading":
                            // Without a size that an answer named, what arrived.
                            if (autoUpdater.downloadTotal <= 0 && autoUpdater.downloadedBytes > 0)
                                return qsTr("Downloading launcher update %1 … %2 received").arg(autoUpdater.latestVersion)
                                    .arg(SizeFormat.size(autoUpdater.downloadedBytes))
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
                    visible: !banner.sayUpToDate && (banner.state_ === "idle" || banner.state_ === "downloading")
                    enabled: banner.state_ !== "downloading"
                    text: banner.state_ === "downloading" ? banner.percent : qsTr("Download and install")
                    onClicked: autoUpdater.downloadAndInstall()
                }

                CustomButton {
                    objectName: "bannerRestart"
                    Layout.preferredHeight: 30
                    visible: !banner.sayUpToDate && banner.state_ === "ready"
                    text: qsTr("Restart now")
                    onClicked: restartConfirm.ask()
                }

                // Says first what the restart stops, while there is any.
                RestartConfirmDialog {
                    id: restartConfirm
                    objectName: "restartConfirm"
                }

                CustomButton {
                    objectName: "bannerLater"
                    Layout.preferredHeight: 30
                    flat: true
                    text: banner.sayUpToDate ? qsTr("OK")
                                               : banner.state_ === "error" ? qsTr("Try again") : qsTr("Later")
                    onClicked: {
                        if (banner.sayUpToDate)
                            banner.upToDateShown = false
                        else if (banner.state_ === "error")
                            autoUpdater.checkForUpdate()
                        else
                            banner.dismissed(autoUpdater.latestVersion)
                    }
                }
            }
        }
    }
}

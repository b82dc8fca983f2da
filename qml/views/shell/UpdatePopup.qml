import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QuarnsLauncher
import "../../components/SizeFormat.js" as SizeFormat

// The popup that the update check at start opens when it finds a newer
// launcher. One of its answers must be given: update, postpone or quit.
ModalFrame {
    id: popup

    // The version it announces.
    property string version: ""
    readonly property bool busy: autoUpdater.updateState === "downloading"
    readonly property bool installing: autoUpdater.updateState === "ready"
    readonly property bool failed: autoUpdater.updateState === "error"
    // Bytes arrive for an installer whose size no answer named: there is no
    // share to show, so what arrived is counted instead.
    readonly property bool unsized: autoUpdater.downloadTotal <= 0 && autoUpdater.downloadedBytes > 0
    // "Try again" waits for its own check before it downloads, so the
    // download never starts on the manifest of the failed attempt and never
    // twice into the same installer file.
    property bool retryPending: false

    signal postponed(string version)
    signal quitRequested()

    // Every answer here ends in the launcher's restart; while a game
    // installs or runs, the user hears first what that stops.
    function update() {
        restartConfirm.ask(() => popup.proceed())
    }

    function proceed() {
        if (failed) {
            // The check's own state change (to "idle") happens within the
            // call; only the answer that comes later counts.
            retryPending = false
            autoUpdater.checkForUpdate()
            retryPending = autoUpdater.updateState === "idle"
        } else if (installing) {
            autoUpdater.installAndRestart()
        } else {
            autoUpdater.downloadAndInstallNow()
        }
    }

    function postpone() {
        retryPending = false
        postponed(version)
        close()
    }

    function checkAnswered() {
        retryPending = false
        if (autoUpdater.updateState !== "idle" || !autoUpdater.updateAvailable)
            return
        version = autoUpdater.latestVersion
        autoUpdater.downloadAndInstallNow()
    }

    preferredWidth: 480
    fill: Theme.surface
    // The keys belong to the popup's buttons, not to the page it blocks.
    closePolicy: Popup.NoAutoClose
    // It opens with its main answer at the keyboard (Quit while the
    // installer arrives, when nothing else can be pressed).
    onAboutToShow: (updateButton.enabled ? updateButton : quitButton).focus = true

    RestartConfirmDialog {
        id: restartConfirm
        objectName: "restartConfirm"
    }

    // Escape postpones, as it answers every other question with its safe
    // choice; not while the installer arrives, when Postpone cannot be
    // pressed either, nor past the question of a restart above it.
    Shortcut {
        sequences: [StandardKey.Cancel]
        enabled: popup.opened && !popup.busy
        onActivated: popup.postpone()
    }

    Connections {
        target: autoUpdater
        enabled: popup.retryPending
        function onUpdateStatusChanged() { popup.checkAnswered() }
        // A check that is not the user's own reports a failure only so.
        function onUpdateError() { popup.retryPending = false }
    }

    Text {
        objectName: "heading"
        Layout.fillWidth: true
        textFormat: Text.PlainText
        text: popup.failed ? qsTr("Update failed") : qsTr("Update available")
        font.pixelSize: Theme.fontSizeLarge
        font.bold: true
        color: popup.failed ? Theme.error : Theme.textPrimary
    }

    Text {
        objectName: "body"
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        font.pixelSize: Theme.fontSizeNormal
        color: Theme.textSecondary
        text: popup.failed ? autoUpdater.lastError + "\n\n" + qsTr("You can try again or update later.")
            : popup.installing ? qsTr("Version %1 is being installed. The launcher will close briefly and then start again by itself.").arg(popup.version)
            : popup.busy ? qsTr("Version %1 is downloading.").arg(popup.version)
            : qsTr("Version %1 is ready. The launcher will download the update, install it and then restart.").arg(popup.version)
    }

    Rectangle {
        objectName: "releaseNotes"
        Layout.fillWidth: true
        Layout.preferredHeight: Math.min(200, notes.implicitHeight + 2 * Theme.spacing)
        visible: autoUpdater.releaseNotes.length > 0 && !popup.failed
        radius: Theme.borderRadiusSmall
        color: Theme.background

        Flickable {
            id: notesView
            objectName: "releaseNotesView"
            anchors.fill: parent
            anchors.margins: Theme.spacing
            clip: true
            contentHeight: notes.implicitHeight
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

            Column {
                id: notes
                width: notesView.width
                spacing: Theme.spacingSmall

                Repeater {
                    model: autoUpdater.releaseNotes

                    delegate: Column {
                        id: note

                        required property var modelData

                        width: notes.width
                        spacing: 2

                        Text {
                            width: parent.width
                            wrapMode: Text.Wrap
                            textFormat: Text.PlainText
                            text: note.modelData.date ? note.modelData.version + " · " + Dates.dayOrText(note.modelData.date)
                                                      : note.modelData.version
                            font.pixelSize: Theme.fontSizeSmall
                            font.bold: true
                            color: Theme.textSecondary
                        }

                        Repeater {
                            model: note.modelData.lines

                            delegate: Text {
                                required property var modelData
                                width: note.width
                                wrapMode: Text.Wrap
                                textFormat: Text.PlainText
                                text: "•  " + modelData
                                font.pixelSize: Theme.fontSizeSmall + 1
                                color: Theme.textMuted
                            }
                        }
                    }
                }
            }
        }
    }

    Text {
        objectName: "allChanges"
        visible: autoUpdater.changelogPageUrl !== ""
        textFormat: Text.StyledText
        text: "<a href=\"changes\">" + qsTr("See all changes") + "</a>"
        linkColor: Theme.accent
        font.pixelSize: Theme.fontSizeSmall
        onLinkActivated: safeUrl.openWebLink(autoUpdater.changelogPageUrl)

        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.NoButton
            cursorShape: parent.hoveredLink !== "" ? Qt.PointingHandCursor : Qt.ArrowCursor
        }
    }

    ProgressBar {
        objectName: "progress"
        Layout.fillWidth: true
        visible: popup.busy
        from: 0
        to: 1
        indeterminate: popup.unsized
        value: autoUpdater.downloadProgress
    }

    Text {
        objectName: "progressText"
        visible: popup.busy
        textFormat: Text.PlainText
        text: popup.unsized ? qsTr("%1 received").arg(SizeFormat.size(autoUpdater.downloadedBytes))
                            : Math.round(autoUpdater.downloadProgress * 100) + " %"
        font.pixelSize: Theme.fontSizeSmall
        color: Theme.textMuted
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.topMargin: Theme.spacingSmall
        spacing: Theme.spacingSmall

        Item {
            Layout.fillWidth: true
        }

        // While the installer waits ("ready") the popup still has a way
        // on and out: start it again, put it off or quit.
        CustomButton {
            id: updateButton
            objectName: "updateButton"
            Layout.preferredHeight: 34
            text: popup.failed ? qsTr("Try again")
                               : popup.installing ? qsTr("Restart now") : qsTr("Update")
            enabled: !popup.busy && !popup.retryPending
            onClicked: popup.update()
        }

        CustomButton {
            objectName: "postponeButton"
            Layout.preferredHeight: 34
            flat: true
            text: qsTr("Postpone")
            enabled: !popup.busy
            onClicked: popup.postpone()
        }

        // Quitting stays possible while the installer arrives: the download
        // stops with the launcher and leaves nothing behind.
        CustomButton {
            id: quitButton
            objectName: "quitButton"
            Layout.preferredHeight: 34
            flat: true
            text: qsTr("Quit")
            onClicked: popup.quitRequested()
        }
    }
}

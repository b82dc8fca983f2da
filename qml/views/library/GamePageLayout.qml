import QtQuick
import QtQuick.Layouts
import QuarnsLauncher
import "LibraryRules.js" as Rules

// The visible side of the game page: banner, action bar, the friends who
// play, and the content with status line, progress bar, description and
// folder. Every control calls an action of the page.
Item {
    id: layout

    required property Item page
    // The measured transfer rate; empty while there is no honest figure.
    required property string rateText

    // The keyboard comes to the page: its main button takes the focus, or,
    // while that cannot be pressed, the page itself, so that nothing hidden
    // keeps it.
    function focusMainAction() {
        if (mainButton.visible && mainButton.enabled)
            mainButton.forceActiveFocus(Qt.TabFocusReason)
        else
            layout.page.forceActiveFocus(Qt.TabFocusReason)
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            objectName: "banner"
            Layout.fillWidth: true
            Layout.preferredHeight: 260
            color: Theme.backgroundDark

            Text {
                anchors.right: parent.right
                anchors.rightMargin: Theme.spacingLarge * 2
                anchors.verticalCenter: parent.verticalCenter
                textFormat: Text.PlainText
                text: Rules.initialOf(layout.page.gameTitle, "")
                font.pixelSize: 220
                font.bold: true
                color: Theme.accent
                opacity: 0.08
            }

            Column {
                anchors.left: parent.left
                anchors.leftMargin: 48
                anchors.bottom: parent.bottom
                anchors.bottomMargin: Theme.spacingLarge
                spacing: Theme.spacingSmall

                Text {
                    objectName: "titleText"
                    textFormat: Text.PlainText
                    text: layout.page.gameTitle
                    font.pixelSize: 44
                    font.bold: true
                    color: Theme.textPrimary
                }

                Text {
                    objectName: "installLine"
                    textFormat: Text.PlainText
                    text: {
                        const p = layout.page
                        if (p.otherSession !== "")
                            return Rules.elsewhereNote(p.otherSession)
                        if (p.uninstalling)
                            return qsTranslate("GameDetailView", "Uninstalling…")
                        if (p.uninstallUnfinished)
                            return p.removeFilesUnfinished
                                   ? qsTranslate("GameDetailView", "Removing files not finished")
                                   : qsTranslate("GameDetailView", "Uninstall not finished")
                        // Also while an installation goes on with the
                        // files an earlier one left.
                        if (p.installUnfinished
                                && (!p.downloading || p.job.continuesEarlierInstall))
                            return qsTranslate("GameDetailView", "Install not finished")
                        if (p.gameInstalled && p.updateUnfinished && !p.downloading)
                            return qsTranslate("GameDetailView", "Update not finished")
                        if (p.gameInstalled && p.checkUnfinished && !p.downloading)
                            return qsTranslate("GameDetailView", "The last check of the files did not finish")
                        if (p.gameInstalled)
                            return p.installedVersion !== ""
                                   ? qsTranslate("GameDetailView", "Installed · v%1").arg(p.installedVersion)
                                   : qsTranslate("GameDetailView", "Installed")
                        return p.gameVersion !== ""
                               ? qsTranslate("GameDetailView",
                                             "Not installed on this PC · v%1 available").arg(p.gameVersion)
                               : qsTranslate("GameDetailView", "Not installed on this PC")
                    }
                    font.pixelSize: Theme.fontSizeNormal
                    color: Theme.textSecondary
                }
            }
        }

        Rectangle {
            objectName: "actionBar"
            Layout.fillWidth: true
            Layout.preferredHeight: Math.max(76, actions.implicitHeight + 2 * Theme.spacing)
            color: Theme.backgroundLight

            // The side actions move under the main ones where one line
            // cannot hold both (a narrow window, longer German labels).
            GridLayout {
                id: actions
                objectName: "actions"
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.leftMargin: 48
                anchors.rightMargin: 48
                anchors.verticalCenter: parent.verticalCenter
                columnSpacing: 12
                rowSpacing: Theme.spacing
                columns: !sideActions.visible
                         || primaryActions.implicitWidth + columnSpacing + sideActions.implicitWidth <= width
                         ? 2 : 1

                RowLayout {
                    id: primaryActions
                    Layout.fillWidth: true
                    spacing: 12

                    // An update that stopped halfway comes first: the
                    // newer version, or else the check of every file.
                    CustomButton {
                        objectName: "finishUpdateButton"
                        Layout.preferredHeight: 44
                        visible: layout.page.updateUnfinished && !layout.page.downloading
                                 && !layout.page.gameRunning && layout.page.otherSession === ""
                        text: layout.page.updateAvailable
                              ? qsTranslate("GameDetailView", "Update to v%1").arg(layout.page.gameVersion)
                              : qsTranslate("GameDetailView", "Verify files")
                        onClicked: layout.page.finishUpdate()
                    }

                    CustomButton {
                        id: mainButton
                        objectName: "mainButton"
                        // As wide as its label needs (longer in German).
                        Layout.preferredWidth: Math.max(180, implicitWidth)
                        Layout.preferredHeight: 44
                        text: {
                            const p = layout.page
                            if (p.downloading) {
                                if (p.downloadPaused)
                                    return qsTranslate("GameDetailView", "PAUSED")
                                if (p.verifying)
                                    return qsTranslate("GameDetailView", "VERIFYING…")
                                return p.gameInstalled ? qsTranslate("GameDetailView", "UPDATING…")
                                                       : qsTranslate("GameDetailView", "INSTALLING…")
                            }
                            if (p.uninstalling)
                                return qsTranslate("GameDetailView", "UNINSTALLING…")
                            if (p.otherSession !== "")
                                return qsTranslate("GameDetailView", "IN ANOTHER SESSION")
                            if (p.gameRunning)
                                return qsTranslate("GameDetailView", "RUNNING")
                            if (p.uninstallUnfinished)
                                return p.removeFilesUnfinished
                                       ? qsTranslate("GameDetailView", "FINISH REMOVING")
                                       : qsTranslate("GameDetailView", "FINISH UNINSTALL")
                            return p.gameInstalled ? qsTranslate("GameDetailView", "▶  PLAY")
                                                   : qsTranslate("GameDetailView", "INSTALL")
                        }
                        play: layout.page.gameInstalled && !layout.page.updateUnfinished
                        outline: layout.page.gameInstalled && layout.page.updateUnfinished
                        enabled: !layout.page.downloading && !layout.page.gameRunning
                                 && !layout.page.uninstalling && layout.page.otherSession === ""
                        onClicked: {
                            const p = layout.page
                            if (p.uninstallUnfinished)
                                p.confirmUninstall()
                            else if (p.gameInstalled)
                                p.play()
                            else
                                p.promptInstallOrDownload()
                        }
                    }

                    CustomButton {
                        objectName: "updateButton"
                        Layout.preferredHeight: 38
                        outline: true
                        visible: layout.page.updateAvailable && !layout.page.downloading
                                 && !layout.page.updateUnfinished && layout.page.otherSession === ""
                        text: qsTranslate("GameDetailView", "Update to v%1").arg(layout.page.gameVersion)
                        onClicked: layout.page.promptInstallOrDownload()
                    }
                }

                RowLayout {
                    id: sideActions
                    Layout.alignment: (actions.columns === 2 ? Qt.AlignRight : Qt.AlignLeft)
                                      | Qt.AlignVCenter
                    spacing: 12
                    visible: (layout.page.gameInstalled || layout.page.installUnfinished
                              || layout.page.uninstallUnfinished)
                             && !layout.page.downloading && !layout.page.uninstalling

                    CustomButton {
                        objectName: "verifyButton"
                        Layout.preferredHeight: 34
                        flat: true
                        visible: layout.page.gameInstalled && layout.page.otherSession === ""
                        text: qsTranslate("GameDetailView", "Verify files")
                        onClicked: layout.page.verifyFiles()
                    }

                    CustomButton {
                        objectName: "openFolderButton"
                        Layout.preferredHeight: 34
                        flat: true
                        text: qsTranslate("GameDetailView", "Open folder")
                        onClicked: layout.page.openFolder()
                    }

                    CustomButton {
                        objectName: "uninstallButton"
                        Layout.preferredHeight: 34
                        flat: true
                        visible: layout.page.gameInstalled && layout.page.otherSession === ""
                        text: qsTranslate("GameDetailView", "Uninstall")
                        onClicked: layout.page.dialogs.openUninstall()
                    }

                    CustomButton {
                        objectName: "removeFilesButton"
                        Layout.preferredHeight: 34
                        flat: true
                        visible: layout.page.installUnfinished && layout.page.otherSession === ""
                        text: qsTranslate("GameDetailView", "Remove files")
                        onClicked: layout.page.dialogs.openUninstall()
                    }
                }
            }
        }

        GameFriendsRow {
            objectName: "friendsRow"
            Layout.fillWidth: true
            Layout.preferredHeight: 52
            friends: layout.page.playingFriends
            playerText: layout.page.playerText
        }

        // The content is a layout of its own, not a cell of the one above:
        // nested, its lines that a quick change of game showed before the
        // first layout kept no place until the page was resized.
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            ColumnLayout {
                objectName: "contentColumn"
                anchors.fill: parent
                anchors.margins: 48
                spacing: Theme.spacingLarge

                RowLayout {
                    Layout.fillWidth: true
                    visible: layout.page.statusMessage !== ""
                    spacing: 12

                    Text {
                        objectName: "statusLine"
                        Layout.fillWidth: true
                        textFormat: Text.PlainText
                        text: layout.page.statusMessage
                        wrapMode: Text.WordWrap
                        font.pixelSize: Theme.fontSizeSmall + 1
                        color: layout.page.statusIsError ? Theme.warning : Theme.success
                    }

                    CustomButton {
                        objectName: "retryButton"
                        Layout.preferredHeight: 34
                        outline: true
                        // Not while the game runs: its files would be refused again.
                        visible: layout.page.retryOffered && !layout.page.downloading
                                 && !layout.page.gameRunning && layout.page.otherSession === ""
                        text: qsTranslate("GameDetailView", "Try again")
                        onClicked: layout.page.retry()
                    }
                }

                Text {
                    objectName: "unfinishedLine"
                    Layout.fillWidth: true
                    visible: !layout.page.downloading && !layout.page.uninstalling
                             && (layout.page.updateUnfinished || layout.page.installUnfinished
                                 || layout.page.uninstallUnfinished || layout.page.otherSession !== ""
                                 || (layout.page.gameInstalled && (layout.page.checkUnfinished
                                                                   || layout.page.keptCount > 0)))
                    textFormat: Text.PlainText
                    // What the other session does tells more than what its
                    // work left so far.
                    text: layout.page.otherSession !== ""
                          ? layout.page.otherSessionText
                          : layout.page.removeFilesUnfinished
                          ? qsTranslate("GameDetailView", "Removing the files that an unfinished installation of this game left stopped before all of them were deleted. Finish removing them before the game is installed.")
                          : layout.page.uninstallUnfinished
                          ? qsTranslate("GameDetailView", "An uninstall of this game stopped before all of its files were deleted, so it cannot be played. Finish the uninstall to delete the rest.")
                          : layout.page.installUnfinished
                          ? qsTranslate("GameDetailView", "An installation of this game stopped before all of its files were in place, so it cannot be played yet. Install goes on with the files that are there; \"Remove files\" deletes them.")
                          : layout.page.updatingTo !== ""
                          ? qsTranslate("GameDetailView", "The update to v%1 stopped before all of its files were in place, so the game may not start or run properly. Update the game or verify its files before you play.")
                            .arg(layout.page.updatingTo)
                          : layout.page.updateUnfinished
                          ? qsTranslate("GameDetailView", "An update stopped before all of its files were in place, so the game may not start or run properly. Update the game or verify its files before you play.")
                          : layout.page.checkUnfinished
                          ? qsTranslate("GameDetailView", "Some damaged or missing files may not have been replaced yet. Verify the files before you play.")
                          : qsTranslate("GameDetailView", "%n file(s) of yours stand in place of the game's, kept at your choice: %1. The game may not start or run properly with them; \"Verify files\" asks again whether to replace them.", "", layout.page.keptCount)
                            .arg(layout.page.keptNames)
                    wrapMode: Text.WordWrap
                    font.pixelSize: Theme.fontSizeSmall + 1
                    color: Theme.warning
                }

                DownloadProgress {
                    objectName: "progressBar"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 72
                    visible: layout.page.downloading
                    gameName: layout.page.gameTitle
                    progress: layout.page.downloadProgress
                    downloading: layout.page.downloading
                    paused: layout.page.downloadPaused
                    statusText: layout.page.checking
                                ? qsTranslate("GameDetailView", "Checking…")
                                : layout.page.downloading && layout.page.job.waitsForOtherLauncher
                                  ? qsTranslate("GameDetailView", "Waiting for the launcher in your other session…")
                                  : ""
                    downloaded: layout.page.formatBytes(layout.page.bytesReceived)
                    totalSize: layout.page.formatBytes(layout.page.bytesTotal)
                    speed: layout.rateText
                    onPauseClicked: layout.page.pause()
                    onResumeClicked: layout.page.resume()
                    onCancelClicked: layout.page.askCancel()
                }

                Text {
                    textFormat: Text.PlainText
                    text: qsTranslate("GameDetailView", "About")
                    font.pixelSize: Theme.fontSizeLarge
                    font.bold: true
                    color: Theme.textPrimary
                }

                Text {
                    objectName: "descriptionText"
                    Layout.fillWidth: true
                    textFormat: Text.PlainText
                    text: layout.page.gameDescription !== ""
                          ? layout.page.gameDescription
                          : qsTranslate("GameDetailView", "No description yet.")
                    wrapMode: Text.WordWrap
                    font.pixelSize: Theme.fontSizeNormal
                    color: layout.page.gameDescription !== "" ? Theme.textSecondary : Theme.textMuted
                }

                Text {
                    objectName: "folderLine"
                    Layout.fillWidth: true
                    visible: (layout.page.gameInstalled || layout.page.installUnfinished
                              || layout.page.uninstallUnfinished || layout.page.uninstalling)
                             && layout.page.localPath !== ""
                    textFormat: Text.PlainText
                    text: qsTranslate("GameDetailView", "Folder: %1").arg(layout.page.localPath)
                    elide: Text.ElideMiddle
                    font.pixelSize: Theme.fontSizeSmall
                    color: Theme.textMuted
                }

                Item { Layout.fillHeight: true }
            }
        }
    }
}

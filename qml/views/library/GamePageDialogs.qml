import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QuarnsLauncher

// The game page's popups: the question before an uninstall, the install
// popup with its folder, the native folder picker behind "Browse", and the
// question before a download is cancelled, the question before a game
// whose update stopped halfway starts, and the question before files that
// may be the player's are replaced.
Item {
    id: dialogs

    required property Item page

    readonly property alias uninstallDialog: uninstallDialog
    readonly property alias installDialog: installDialog
    readonly property alias folderBrowser: folderBrowser
    readonly property alias cancelDownloadDialog: cancelDownloadDialog
    readonly property alias playUnfinishedDialog: playUnfinishedDialog
    readonly property alias playersFilesDialog: playersFilesDialog
    // Read again when the games folder changes.
    readonly property string defaultFolder: (appConfig.installPath,
                                             appConfig.defaultGameInstallDir(page.gameId))

    // Why the folder in the install popup may not take the game (files of
    // someone else in it, another game's folder in or around it), asked as
    // the folder changes and before anything is fetched; and an empty
    // folder to offer instead.
    property string folderRefusal: ""
    property string suggestedFolder: ""
    function checkFolder() {
        const folder = page.installDialogSelectedPath
        folderRefusal = gamesService.installFolderRefusal(page.gameId, folder)
        suggestedFolder = folderRefusal !== "" ? gamesService.emptyFolderFor(page.gameId, folder)
                                               : ""
    }
    Connections {
        target: dialogs.page
        function onInstallDialogSelectedPathChanged() {
            if (installDialog.visible)
                dialogs.checkFolder()
        }
    }

    function openInstall() { installDialog.open() }
    function closeInstall() { installDialog.close() }
    function openUninstall() { uninstallDialog.open() }
    function closeUninstall() { uninstallDialog.close() }
    function browse() { folderBrowser.open(page.installDialogSelectedPath) }
    // The picker's folder, as the game's own folder in it.
    function folderChosen(url) {
        const path = appConfig.localPathFromUrl(String(url))
        if (path !== "")
            page.installDialogSelectedPath = appConfig.gameFolderIn(path, page.gameId)
    }
    function openCancelDownload() { cancelDownloadDialog.open() }
    function closeCancelDownload() { cancelDownloadDialog.close() }
    function openPlayUnfinished() { playUnfinishedDialog.open() }
    function openPlayersFiles() {
        if (!playersFilesDialog.visible)
            playersFilesDialog.open()
    }

    PlayersFilesDialog {
        id: playersFilesDialog
        job: dialogs.page.job
    }

    ConfirmDialog {
        id: playUnfinishedDialog
        objectName: "playUnfinishedDialog"
        title: qsTranslate("GameDetailView", "Play with an unfinished update?")
        text: qsTranslate("GameDetailView", "The update of %1 stopped before all of its files were in place: some are new, some old. The game may not start or may not run properly. Update it or verify its files first to be safe.")
              .arg(dialogs.page.gameTitle)
        confirmText: qsTranslate("GameDetailView", "Play anyway")
        cancelText: qsTranslate("GameDetailView", "Cancel")
        onConfirmed: dialogs.page.launch()
    }

    // Hours of download must not go at one stray click. It says what goes
    // and what stays: a first installation takes back what it placed, but
    // not the files of an earlier one it continues; an update or a check
    // keeps the files it replaced already.
    ConfirmDialog {
        id: cancelDownloadDialog
        objectName: "cancelDownloadDialog"
        readonly property QtObject job: dialogs.page.job
        title: qsTranslate("GameDetailView", "Cancel the download?")
        text: job === null || (job.freshInstall && !job.continuesEarlierInstall)
              ? qsTranslate("GameDetailView", "What has been downloaded of %1 so far is discarded. A new start begins again from the beginning.")
                .arg(dialogs.page.gameTitle)
              : job.freshInstall
              ? qsTranslate("GameDetailView", "What this download has added to %1 is discarded. The files of the earlier installation that did not finish stay on this PC: Install goes on with them, and \"Remove files\" deletes them.")
                .arg(dialogs.page.gameTitle)
              : job.verifying
              ? qsTranslate("GameDetailView", "The files of %1 replaced so far stay in place; the file being downloaded is discarded.")
                .arg(dialogs.page.gameTitle)
              : qsTranslate("GameDetailView", "The files of %1 replaced so far stay in place, so the update stays unfinished until it is done; the file being downloaded is discarded. If no file was replaced yet, the game stays as it was.")
                .arg(dialogs.page.gameTitle)
        confirmText: qsTranslate("GameDetailView", "Cancel download")
        cancelText: qsTranslate("GameDetailView", "Keep downloading")
        onConfirmed: dialogs.page.cancel()
    }

    // Also asks before what an unfinished first installation left goes.
    // Return answers with its main button, as in the install popup. Where
    // the uninstall would delete nothing, it says why instead and offers
    // only to close.
    ModalFrame {
        id: uninstallDialog
        objectName: "uninstallDialog"
        readonly property bool leftovers: dialogs.page.installUnfinished
                                          || dialogs.page.removeFilesUnfinished
        // The player's files in the folder that would go with the game,
        // named before anything goes; read as the question opens.
        property string notice: ""
        // What the page showed as the question opened: the answer acts on it.
        property var asked: null
        // Why the uninstall would delete nothing; read as the question opens.
        property string refusal: ""
        preferredWidth: 480
        title: refusal !== "" ? qsTranslate("GameDetailView", "The launcher does not delete this folder")
             : leftovers ? qsTranslate("GameDetailView", "Remove the files of %1?").arg(dialogs.page.gameTitle)
                         : qsTranslate("GameDetailView", "Uninstall %1?").arg(dialogs.page.gameTitle)
        closePolicy: Popup.CloseOnEscape
        onAboutToShow: {
            asked = dialogs.page.askedState()
            refusal = gamesService.uninstallRefusal(dialogs.page.gameId)
            notice = refusal !== "" ? "" : gamesService.uninstallNotice(dialogs.page.gameId)
            if (refusal !== "")
                closeUninstallButton.focus = true
            else
                confirmUninstallButton.focus = true
        }

        spacing: 12

        Text {
            objectName: "uninstallText"
            Layout.fillWidth: true
            textFormat: Text.PlainText
            text: uninstallDialog.refusal !== ""
                  ? uninstallDialog.refusal
                  : dialogs.page.linkTarget !== ""
                  ? qsTranslate("GameDetailView",
                                "The game's folder %1 is a link to %2. Only the link is removed; the files in %2 stay on this PC.\n\nThe game stays in your library and can be installed again at any time.")
                    .arg(dialogs.page.localPath).arg(dialogs.page.linkTarget)
                  : uninstallDialog.leftovers
                  ? qsTranslate("GameDetailView",
                                "This deletes the files that the unfinished installation left on this PC:\n%1\n\nThe game stays in your library and can be installed again at any time.")
                    .arg(dialogs.page.localPath)
                  : dialogs.page.sharedFolder
                  ? qsTranslate("GameDetailView",
                                "This deletes the game's files in this folder on this PC:\n%1\n\nYour other files in it stay. The game stays in your library and can be installed again at any time.")
                    .arg(dialogs.page.localPath)
                  : qsTranslate("GameDetailView",
                              "This deletes the game files on this PC:\n%1\n\nThe game stays in your library and can be installed again at any time.")
                  .arg(dialogs.page.localPath)
            wrapMode: Text.WordWrap
            font.pixelSize: Theme.fontSizeNormal
            color: Theme.textSecondary
        }

        Text {
            objectName: "uninstallNotice"
            Layout.fillWidth: true
            visible: uninstallDialog.notice !== ""
            textFormat: Text.PlainText
            text: uninstallDialog.notice
            wrapMode: Text.WordWrap
            font.pixelSize: Theme.fontSizeNormal
            color: Theme.warning
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: Theme.spacingSmall
            spacing: 12

            Item { Layout.fillWidth: true }

            CustomButton {
                id: closeUninstallButton
                objectName: "closeUninstallButton"
                visible: uninstallDialog.refusal !== ""
                Layout.preferredHeight: 36
                text: qsTranslate("GameDetailView", "Close")
                onClicked: uninstallDialog.close()
            }

            CustomButton {
                id: cancelUninstallButton
                visible: uninstallDialog.refusal === ""
                flat: true
                Layout.preferredHeight: 36
                text: qsTranslate("GameDetailView", "Cancel")
                KeyNavigation.tab: confirmUninstallButton
                KeyNavigation.backtab: confirmUninstallButton
                onClicked: uninstallDialog.close()
            }

            CustomButton {
                id: confirmUninstallButton
                objectName: "confirmUninstallButton"
                visible: uninstallDialog.refusal === ""
                Layout.preferredHeight: 36
                text: uninstallDialog.leftovers ? qsTranslate("GameDetailView", "Remove files")
                                                : qsTranslate("GameDetailView", "Uninstall")
                KeyNavigation.tab: cancelUninstallButton
                KeyNavigation.backtab: cancelUninstallButton
                onClicked: dialogs.page.confirmUninstall()
            }
        }
    }

    FolderPicker {
        id: folderBrowser
        title: qsTranslate("GameDetailView", "Choose installation folder")
        onChosen: (folder) => dialogs.folderChosen(folder)
    }

    ModalFrame {
        id: installDialog
        objectName: "installDialog"
        preferredWidth: 520
        title: qsTranslate("GameDetailView", "Install: %1").arg(dialogs.page.gameTitle)
        closePolicy: Popup.CloseOnEscape
        // What the page showed as the popup opened: the answer acts on it.
        property var asked: null
        onAboutToShow: {
            asked = dialogs.page.askedState()
            dialogs.checkFolder()
            confirmInstallButton.focus = true
        }

        spacing: Theme.spacingLarge

        Text {
            Layout.fillWidth: true
            textFormat: Text.PlainText
            text: qsTranslate("GameDetailView", "Choose the installation directory for this game:")
            wrapMode: Text.WordWrap
            font.pixelSize: Theme.fontSizeNormal
            color: Theme.textSecondary
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 12

            // The folder is shown, not typed: "Browse" and "Default" change
            // it, so it has no look of an input field. The whole path shows
            // under the pointer when it is shortened.
            Text {
                id: folderText
                objectName: "folderText"
                Layout.fillWidth: true
                Layout.preferredHeight: 38
                verticalAlignment: Text.AlignVCenter
                textFormat: Text.PlainText
                text: dialogs.page.installDialogSelectedPath
                elide: Text.ElideMiddle
                font.pixelSize: Theme.fontSizeNormal
                color: Theme.textPrimary
                Accessible.role: Accessible.StaticText
                Accessible.name: text

                HoverHandler {
                    id: folderHover
                }

                StyledToolTip {
                    visible: folderHover.hovered && folderText.truncated
                    text: folderText.text
                }
            }

            CustomButton {
                outline: true
                Layout.preferredHeight: 38
                text: qsTranslate("GameDetailView", "Browse")
                onClicked: dialogs.browse()
            }

            CustomButton {
                objectName: "defaultButton"
                flat: true
                Layout.preferredHeight: 38
                visible: dialogs.page.installDialogSelectedPath !== dialogs.defaultFolder
                text: qsTranslate("GameDetailView", "Default")
                onClicked: dialogs.page.installDialogSelectedPath = dialogs.defaultFolder
            }
        }

        // A game on a drive that runs no program could never start.
        Text {
            objectName: "noProgramsDriveText"
            Layout.fillWidth: true
            visible: dialogs.page.installDialogSelectedPath !== ""
                     && !appConfig.folderRunsPrograms(dialogs.page.installDialogSelectedPath)
            textFormat: Text.PlainText
            text: qsTranslate("GameDetailView",
                              "This drive does not let programs run, so the game could not start from this folder. Choose a folder on another drive.")
            wrapMode: Text.WordWrap
            font.pixelSize: Theme.fontSizeSmall
            color: Theme.warning
        }

        // The folder cannot take the game: why, and an empty one instead.
        ColumnLayout {
            Layout.fillWidth: true
            visible: dialogs.folderRefusal !== ""
            spacing: Theme.spacingSmall

            Text {
                objectName: "folderRefusal"
                Layout.fillWidth: true
                textFormat: Text.PlainText
                text: dialogs.folderRefusal
                wrapMode: Text.WordWrap
                font.pixelSize: Theme.fontSizeSmall
                color: Theme.warning
            }

            CustomButton {
                objectName: "useSuggestedFolder"
                outline: true
                Layout.preferredHeight: 34
                Layout.maximumWidth: installDialog.availableWidth
                visible: dialogs.suggestedFolder !== ""
                text: qsTranslate("GameDetailView", "Use %1").arg(dialogs.suggestedFolder)
                onClicked: dialogs.page.installDialogSelectedPath = dialogs.suggestedFolder
            }
        }

        Text {
            Layout.fillWidth: true
            textFormat: Text.PlainText
            text: qsTranslate("GameDetailView",
                              "This folder applies to this game: updates land in the same place. To move it later, uninstall and reinstall.")
            wrapMode: Text.WordWrap
            font.pixelSize: Theme.fontSizeSmall
            color: Theme.textMuted
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 8
            spacing: 12

            Item { Layout.fillWidth: true }

            CustomButton {
                flat: true
                Layout.preferredHeight: 36
                text: qsTranslate("GameDetailView", "Cancel")
                onClicked: installDialog.close()
            }

            CustomButton {
                id: confirmInstallButton
                objectName: "confirmInstallButton"
                Layout.preferredHeight: 36
                enabled: dialogs.folderRefusal === ""
                text: qsTranslate("GameDetailView", "Download & install")
                onClicked: dialogs.page.confirmInstall()
            }
        }
    }
}

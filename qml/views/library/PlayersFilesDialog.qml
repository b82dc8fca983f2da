import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QuarnsLauncher

// Verify or an update would replace files that are not known to be the
// game's: the job names them, and the player says whether they go, or stay
// as they are. Escape, like Cancel, lets nothing happen. The choice that
// keeps the player's files holds the focus as it opens.
ModalFrame {
    id: dialog
    objectName: "playersFilesDialog"

    // The game's install job that asks (GameInstallJob).
    property QtObject job: null
    property bool answered: false

    preferredWidth: 520
    title: qsTranslate("GameDetailView", "Replace files that may be yours?")
    closePolicy: Popup.CloseOnEscape
    onAboutToShow: {
        answered = false
        keepButton.forceActiveFocus(Qt.PopupFocusReason)
    }
    onClosed: {
        if (!answered && job !== null && job.asking)
            job.cancel()
    }

    function answer(how) {
        answered = true
        close()
        if (job === null || !job.asking)
            return
        if (how === "replace")
            job.replacePlayersFiles()
        else if (how === "keep")
            job.keepPlayersFiles()
        else
            job.cancel()
    }

    Text {
        objectName: "playersFilesText"
        Layout.fillWidth: true
        textFormat: Text.PlainText
        text: dialog.job !== null ? dialog.job.playersFilesText : ""
        wrapMode: Text.Wrap
        font.pixelSize: Theme.fontSizeNormal
        color: Theme.textSecondary
    }

    // Right-aligned, and wrapped onto a second line where the words of
    // the interface language make the three wider than the dialog.
    Flow {
        objectName: "playersFilesButtons"
        Layout.fillWidth: true
        Layout.topMargin: Theme.spacingSmall
        spacing: Theme.spacingSmall
        layoutDirection: Qt.RightToLeft

        CustomButton {
            id: replaceButton
            objectName: "replaceButton"
            text: qsTranslate("GameDetailView", "Replace them")
            KeyNavigation.tab: cancelButton
            KeyNavigation.backtab: keepButton
            onClicked: dialog.answer("replace")
        }

        CustomButton {
            id: keepButton
            objectName: "keepButton"
            outline: true
            text: qsTranslate("GameDetailView", "Keep my files")
            KeyNavigation.tab: replaceButton
            KeyNavigation.backtab: cancelButton
            onClicked: dialog.answer("keep")
        }

        CustomButton {
            id: cancelButton
            objectName: "cancelButton"
            flat: true
            text: qsTranslate("GameDetailView", "Cancel")
            KeyNavigation.tab: keepButton
            KeyNavigation.backtab: replaceButton
            onClicked: dialog.answer("cancel")
        }
    }
}

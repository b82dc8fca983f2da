import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Templates as T
import QuarnsLauncher

// Reports one comment to the staff with an optional reason. Every opening
// starts with an empty reason, so an earlier one is never sent again.
Popup {
    id: dialog

    property int commentId: 0

    function openFor(id) {
        commentId = id
        reasonInput.text = ""
        open()
        reasonInput.forceActiveFocus()
    }

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: 440
    padding: Theme.spacingLarge
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    background: Rectangle {
        color: Theme.background
        radius: Theme.borderRadius
        border.width: 1
        border.color: Theme.surfaceLight
    }

    contentItem: ColumnLayout {
        spacing: Theme.spacing

        Text {
            text: qsTranslate("ProfileView", "Report comment")
            font.pixelSize: Theme.fontSizeLarge
            font.bold: true
            color: Theme.textPrimary
        }
        Text {
            Layout.fillWidth: true
            text: qsTranslate("ProfileView", "Our team will review it. Why are you reporting this comment? (optional)")
            wrapMode: Text.WordWrap
            font.pixelSize: Theme.fontSizeNormal
            color: Theme.textSecondary
        }
        Text {
            Layout.fillWidth: true
            text: qsTranslate("ProfileView", "Misusing the report function – for example with made-up or deliberately false reports – can lead to a warning or ban for yourself.")
            wrapMode: Text.WordWrap
            font.pixelSize: Theme.fontSizeSmall
            color: Theme.warning
        }
        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 38
            radius: Theme.borderRadiusSmall
            color: Theme.backgroundDark
            border.width: reasonInput.activeFocus ? 1 : 0
            border.color: Theme.accent

            TextInput {
                id: reasonInput
                objectName: "reasonInput"
                anchors.fill: parent
                anchors.leftMargin: Theme.spacingSmall
                anchors.rightMargin: Theme.spacingSmall
                verticalAlignment: TextInput.AlignVCenter
                maximumLength: 500
                clip: true
                selectByMouse: true
                font.pixelSize: Theme.fontSizeNormal
                color: Theme.textPrimary
                selectionColor: Theme.accent
                Keys.onReturnPressed: (event) => event.accepted = true
                Keys.onEnterPressed: (event) => event.accepted = true
            }
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingSmall

            Item { Layout.fillWidth: true }
            CustomButton {
                objectName: "reportCancelButton"
                flat: true
                text: qsTranslate("ProfileView", "Cancel")
                onClicked: dialog.close()
            }
            CustomButton {
                objectName: "reportSendButton"
                text: qsTranslate("ProfileView", "Report")
                onClicked: {
                    profileService.reportComment(dialog.commentId, reasonInput.text)
                    dialog.close()
                }
            }
        }
    }
}

import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QuarnsLauncher

// Asks before an action that cannot be undone with one click. Escape and a
// press outside close it without `confirmed()`.
ModalFrame {
    id: dialog

    property string text: ""
    property string confirmText: qsTr("OK")
    property string cancelText: qsTr("Cancel")

    signal confirmed()

    preferredWidth: 420

    // The safe choice holds the focus at every opening, so a stray Return
    // does not confirm.
    onAboutToShow: cancelButton.focus = true

    Text {
        objectName: "text"
        Layout.fillWidth: true
        visible: text !== ""
        textFormat: Text.PlainText
        text: dialog.text
        wrapMode: Text.Wrap
        font.pixelSize: Theme.fontSizeNormal
        color: Theme.textSecondary
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.topMargin: Theme.spacingSmall
        spacing: Theme.spacingSmall

        Item {
            Layout.fillWidth: true
        }

        CustomButton {
            id: cancelButton
            objectName: "cancelButton"
            flat: true
            focus: true
            text: dialog.cancelText
            KeyNavigation.tab: confirmButton
            KeyNavigation.backtab: confirmButton
            onClicked: dialog.close()
        }

        CustomButton {
            id: confirmButton
            objectName: "confirmButton"
            text: dialog.confirmText
            KeyNavigation.tab: cancelButton
            KeyNavigation.backtab: cancelButton
            onClicked: {
                dialog.close()
                dialog.confirmed()
            }
        }
    }
}

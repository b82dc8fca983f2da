import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QuarnsLauncher

// Changes the signed-in user's display name. Before anything is sent it asks
// the server whether a change is allowed now (there is a waiting period after
// each change) and applies the server's own name rule, so nobody learns only
// after sending that the name cannot be used. The main window holds one
// instance for the whole run; each opening starts the state check anew.
ModalFrame {
    id: dialog
    objectName: "changeUsernameDialog"

    property bool checking: true
    // A change is allowed now, or the server did not say; kept between
    // openings until the next answer.
    property bool nameAvailable: true
    property int hours: 0
    property bool sending: false
    property string errorText: ""

    readonly property string inputText: nameField.text.trim()
    // The server's rule: 3 to 30 characters, an ASCII letter first, then
    // letters, digits, blanks, "_" and "-", never two blanks in a row.
    readonly property bool isValid: /^[A-Za-z][A-Za-z0-9 _-]{2,29}$/.test(inputText)
                                    && !/\s{2,}/.test(inputText)
    readonly property string currentName: sessionManager.username ? sessionManager.username : ""
    readonly property bool unchanged: inputText === currentName
    readonly property bool canSave: nameAvailable && isValid && !unchanged && !sending

    function save() {
        if (!canSave)
            return
        errorText = ""
        sending = true
        authService.updateNickname(inputText)
    }

    title: qsTr("Change username")
    preferredWidth: 460

    onAboutToShow: {
        nameField.text = currentName
        errorText = ""
        sending = false
        checking = true
        authService.checkNameChange()
    }
    // Typing replaces the old name.
    onOpened: {
        nameField.forceActiveFocus()
        nameField.selectAll()
    }

    // Answers reach a closed dialog never: they belong to the settings
    // view's editor then.
    Connections {
        target: authService
        enabled: dialog.visible
        function onNameChangeState(known, available, hoursRemaining) {
            dialog.checking = false
            dialog.nameAvailable = !known || available
            dialog.hours = hoursRemaining
        }
        function onNicknameUpdated(nickname) {
            dialog.sending = false
            dialog.close()
        }
        function onNicknameUpdateFailed(error) {
            dialog.sending = false
            dialog.errorText = error
        }
    }

    Text {
        objectName: "explanation"
        Layout.fillWidth: true
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        text: qsTr("Everyone sees the new name in the launcher, in the forum and on the website. Your Friend ID %1 stays the same, so friends will still find you.")
              .arg(sessionManager.friendId ? sessionManager.friendId : "")
        font.pixelSize: Theme.fontSizeNormal
        color: Theme.textSecondary
    }

    Rectangle {
        objectName: "nameBox"
        Layout.fillWidth: true
        Layout.preferredHeight: 38
        radius: Theme.borderRadiusSmall
        color: Theme.backgroundDark
        border.width: 1
        border.color: nameField.activeFocus ? Theme.accent : Theme.surfaceLight
        opacity: dialog.nameAvailable ? 1 : 0.5

        TextInput {
            id: nameField
            objectName: "nameField"
            anchors.fill: parent
            leftPadding: Theme.spacing
            rightPadding: Theme.spacing
            verticalAlignment: TextInput.AlignVCenter
            clip: true
            activeFocusOnTab: true
            selectByMouse: true
            maximumLength: 30
            enabled: dialog.nameAvailable && !dialog.sending
            font.pixelSize: Theme.fontSizeNormal
            color: Theme.textPrimary
            selectionColor: Theme.accent
            selectedTextColor: Theme.onAccent

            Keys.onReturnPressed: dialog.save()
            Keys.onEnterPressed: dialog.save()
        }
    }

    Text {
        objectName: "status"
        Layout.fillWidth: true
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        text: {
            if (dialog.errorText !== "")
                return dialog.errorText
            if (dialog.checking)
                return qsTr("Checking…")
            if (!dialog.nameAvailable) {
                // Waits of a week read as days, not as 168 hours; a day
                // begun counts whole, so the change is possible by then.
                if (dialog.hours < 48)
                    return qsTr("You can change your name again in %n hour(s).", "", dialog.hours)
                return qsTr("You can change your name again in %n day(s).", "",
                            Math.ceil(dialog.hours / 24))
            }
            return qsTr("3–30 characters: letters, digits, spaces, _ and -. Must start with a letter. After a change there is a waiting period before the next one.")
        }
        font.pixelSize: Theme.fontSizeSmall
        // The waiting period is a fact, not a fault: it reads as information.
        color: {
            if (dialog.errorText !== "")
                return Theme.error
            if (!dialog.nameAvailable && !dialog.checking)
                return Theme.textSecondary
            if (!dialog.isValid && dialog.inputText !== "")
                return Theme.warning
            return Theme.textMuted
        }
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.topMargin: Theme.spacingSmall
        spacing: Theme.spacingSmall

        Item {
            Layout.fillWidth: true
        }

        CustomButton {
            objectName: "cancelButton"
            flat: true
            text: qsTr("Cancel")
            onClicked: dialog.close()
        }

        CustomButton {
            objectName: "saveButton"
            enabled: dialog.canSave
            text: dialog.sending ? qsTr("Saving…") : qsTr("Save")
            onClicked: dialog.save()
        }
    }
}

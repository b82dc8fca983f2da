import QtQuick
import QtQuick.Layouts
import QuarnsLauncher

// Account: the nickname, changed in place with Accept and Cancel, and the
// friend ID to pass on. The editor's state belongs to the settings view
// (`editing`, `error`, `sending`); the card shows it and reports the user's
// actions.
SettingsCard {
    id: card

    // `sessionManager`, or null where there is none.
    required property var session
    required property bool editing
    required property string error
    // A name change from this editor is under way; Accept waits for its answer.
    required property bool sending

    readonly property string username: card.session ? card.session.username : ""
    readonly property string friendId: card.session ? card.session.friendId : ""
    readonly property string typedName: nicknameField.text.trim()
    readonly property bool canAccept: typedName.length >= 3 && !card.sending

    signal changeRequested()
    signal acceptRequested(string nickname)
    signal cancelRequested()

    // The editor's text, set before it opens.
    function setFieldText(text) {
        nicknameField.text = text
    }

    // Typing then replaces the whole name.
    function focusField() {
        nicknameField.forceActiveFocus()
        nicknameField.selectAll()
    }

    function accept() {
        if (card.canAccept)
            card.acceptRequested(card.typedName)
    }

    heading: qsTranslate("SettingsView", "Account")
    columnName: "accountColumn"

    RowLayout {
        Layout.fillWidth: true
        spacing: Theme.spacingSmall

        SettingLabel {
            text: qsTranslate("SettingsView", "Nickname")
        }

        Item {
            Layout.fillWidth: true
            visible: !card.editing
        }

        Text {
            objectName: "nicknameText"
            visible: !card.editing
            textFormat: Text.PlainText
            text: card.username !== "" ? card.username : qsTranslate("SettingsView", "Not set")
            font.pixelSize: Theme.fontSizeNormal
            color: Theme.textPrimary
        }

        CustomButton {
            objectName: "nicknameChange"
            Layout.preferredHeight: 32
            visible: !card.editing
            flat: true
            text: qsTranslate("SettingsView", "Change")
            onClicked: card.changeRequested()
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 32
            visible: card.editing
            radius: Theme.borderRadiusSmall
            color: Theme.backgroundDark
            border.width: nicknameField.activeFocus ? 1 : 0
            border.color: Theme.accent

            TextInput {
                id: nicknameField
                objectName: "nicknameField"
                anchors.fill: parent
                leftPadding: Theme.spacing
                rightPadding: Theme.spacing
                verticalAlignment: TextInput.AlignVCenter
                clip: true
                activeFocusOnTab: true
                selectByMouse: true
                maximumLength: 30
                font.pixelSize: Theme.fontSizeNormal
                color: Theme.textPrimary
                selectionColor: Theme.accent
                selectedTextColor: Theme.onAccent

                Keys.onReturnPressed: card.accept()
                Keys.onEnterPressed: card.accept()
                Keys.onEscapePressed: card.cancelRequested()
            }
        }

        CustomButton {
            objectName: "nicknameAccept"
            Layout.preferredHeight: 32
            visible: card.editing
            enabled: card.canAccept
            text: qsTranslate("SettingsView", "Accept")
            onClicked: card.accept()
        }

        CustomButton {
            objectName: "nicknameCancel"
            Layout.preferredHeight: 32
            visible: card.editing
            flat: true
            text: qsTranslate("SettingsView", "Cancel")
            onClicked: card.cancelRequested()
        }
    }

    // Hidden (and taking no room) while the editor is closed without an error.
    Text {
        objectName: "nicknameHint"
        Layout.fillWidth: true
        visible: card.editing || card.error !== ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        text: card.error !== "" ? card.error : qsTranslate("SettingsView", "3-30 characters.")
        font.pixelSize: Theme.fontSizeSmall
        color: card.error !== "" ? Theme.error : Theme.textMuted
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: Theme.spacingSmall

        SettingLabel {
            text: qsTranslate("SettingsView", "Friend ID")
        }

        Item {
            Layout.fillWidth: true
        }

        CopyableText {
            objectName: "friendIdText"
            text: card.friendId
            placeholder: qsTranslate("SettingsView", "N/A")
            font.pixelSize: Theme.fontSizeNormal
            font.bold: true
            color: Theme.accent
        }
    }
}

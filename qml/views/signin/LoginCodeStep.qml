import QtQuick
import QtQuick.Layouts
import QuarnsLauncher

// The confirmation step of the sign-in card: the code the server asked for
// after the password (sent by e-mail, or from an authenticator app), and
// whether this computer is to be trusted from now on. Built the first time
// the server asks for a code.
ColumnLayout {
    id: step
    objectName: "codeColumn"

    // "email" or another method ("totp"); the host shows this step only
    // while it is set.
    required property string challenge
    required property string emailHint
    required property string codeError
    required property bool loading

    readonly property alias codeField: codeField
    readonly property alias confirmButton: confirmButton
    readonly property alias trusted: trustRow.checked

    signal confirmRequested()
    signal backRequested()

    function isActivationKey(event) {
        return event.key === Qt.Key_Return || event.key === Qt.Key_Enter
               || event.key === Qt.Key_Space
    }

    spacing: Theme.spacingLarge

    Image {
        Layout.alignment: Qt.AlignHCenter
        // Decoded when this step shows, not at start.
        source: step.challenge !== "" ? "qrc:/branding/logo-256.png" : ""
        sourceSize.width: 72
        sourceSize.height: 72
        smooth: true
    }

    Text {
        Layout.fillWidth: true
        text: qsTranslate("LoginView", "Confirm sign-in")
        textFormat: Text.PlainText
        font.pixelSize: Theme.fontSizeLarge
        font.bold: true
        color: Theme.textPrimary
        horizontalAlignment: Text.AlignHCenter
    }

    Text {
        id: codeExplanation
        objectName: "codeExplanation"
        Layout.fillWidth: true
        text: step.challenge === "email"
              ? qsTranslate("LoginView", "You're signing in on this computer for the first time. We've sent a 6-digit code to %1.").arg(step.emailHint)
              : qsTranslate("LoginView", "Enter the code from your authenticator app. No phone handy? A recovery code works too.")
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        font.pixelSize: Theme.fontSizeNormal
        color: Theme.textSecondary
    }

    Rectangle {
        Layout.fillWidth: true
        Layout.preferredHeight: 48
        radius: Theme.borderRadiusSmall
        color: Theme.backgroundDark
        border.width: codeField.activeFocus ? 1 : 0
        border.color: Theme.accent

        TextInput {
            id: codeField
            objectName: "codeField"
            anchors.fill: parent
            leftPadding: Theme.spacing
            rightPadding: Theme.spacing
            horizontalAlignment: TextInput.AlignHCenter
            verticalAlignment: TextInput.AlignVCenter
            clip: true
            activeFocusOnTab: true
            selectByMouse: true
            maximumLength: step.challenge === "email" ? 6 : 11
            inputMethodHints: step.challenge === "email" ? Qt.ImhDigitsOnly : Qt.ImhNone
            font.pixelSize: 22
            font.letterSpacing: 4
            color: Theme.textPrimary
            selectionColor: Theme.accent
            selectedTextColor: Theme.onAccent
            KeyNavigation.tab: trustRow
            KeyNavigation.backtab: backLink
            Keys.onPressed: (event) => {
                if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                    event.accepted = true
                    step.confirmRequested()
                }
            }
        }
    }

    LoginCheckRow {
        id: trustRow
        objectName: "trustRow"
        boxName: "trustBox"
        Layout.fillWidth: true
        text: qsTranslate("LoginView", "Trust this computer")
        checked: true
        KeyNavigation.tab: confirmButton
        KeyNavigation.backtab: codeField
    }

    FormHint {
        id: trustHint
        objectName: "trustHint"
        visible: trustRow.checked
        text: qsTranslate("LoginView", "Next time your password alone will be enough. Don't use this on shared computers.")
    }

    Text {
        id: codeErrorLine
        objectName: "codeErrorLine"
        Layout.fillWidth: true
        visible: step.codeError !== ""
        text: step.codeError
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        font.pixelSize: Theme.fontSizeSmall
        color: Theme.error
    }

    CustomButton {
        id: confirmButton
        objectName: "confirmButton"
        Layout.fillWidth: true
        text: step.loading ? qsTranslate("LoginView", "Verifying …") : qsTranslate("LoginView", "Confirm")
        enabled: !step.loading && codeField.text.trim().length >= 6
        KeyNavigation.tab: backLink
        KeyNavigation.backtab: trustRow
        onClicked: step.confirmRequested()
    }

    Text {
        id: backLink
        objectName: "backLink"
        Layout.alignment: Qt.AlignHCenter
        text: qsTranslate("LoginView", "Cancel and go back")
        textFormat: Text.PlainText
        font.pixelSize: Theme.fontSizeSmall
        font.underline: activeFocus
        color: Theme.accent
        activeFocusOnTab: true
        KeyNavigation.tab: codeField
        KeyNavigation.backtab: confirmButton
        Keys.onPressed: (event) => {
            if (step.isActivationKey(event)) {
                event.accepted = true
                step.backRequested()
            }
        }

        Accessible.role: Accessible.Link
        Accessible.name: text
        Accessible.onPressAction: step.backRequested()

        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: step.backRequested()
        }
    }
}

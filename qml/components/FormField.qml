import QtQuick
import QtQuick.Layouts
import QuarnsLauncher

// A one-line text field of the sign-in and registration forms: a dark box
// with an accent border while it has the keyboard focus.
Rectangle {
    id: field

    property alias text: inner.text
    property alias validator: inner.validator
    property alias inputHints: inner.inputMethodHints
    property alias input: inner
    property bool secret: false
    property int maxLength: 200

    signal edited()

    Layout.fillWidth: true
    implicitHeight: 40
    radius: Theme.borderRadiusSmall
    color: Theme.backgroundDark
    border.width: inner.activeFocus ? 1 : 0
    border.color: Theme.accent

    TextInput {
        id: inner
        anchors.fill: parent
        leftPadding: Theme.spacing
        rightPadding: Theme.spacing
        verticalAlignment: TextInput.AlignVCenter
        clip: true
        activeFocusOnTab: true
        selectByMouse: true
        echoMode: field.secret ? TextInput.Password : TextInput.Normal
        maximumLength: field.maxLength
        font.pixelSize: Theme.fontSizeNormal
        color: Theme.textPrimary
        selectionColor: Theme.accent
        selectedTextColor: Theme.onAccent
        onTextChanged: field.edited()
    }
}

import QtQuick
import QtQuick.Layouts
import QuarnsLauncher

// A one-line text field of the sign-in and registration forms: a dark box
// with an accent border while it has the keyboard focus. The field is the
// text input itself (the box lies behind it), so a form sets its focus,
// tab chain and key handling on the field directly.
TextInput {
    id: field

    property alias inputHints: field.inputMethodHints
    // The input, for forms that address it by that name.
    readonly property TextInput input: field
    property alias border: box.border
    property bool secret: false
    property alias maxLength: field.maximumLength

    signal edited()

    // A text input's implicit height follows its text; the box is 40 px.
    Layout.fillWidth: true
    Layout.preferredHeight: 40
    height: 40
    leftPadding: Theme.spacing
    rightPadding: Theme.spacing
    verticalAlignment: TextInput.AlignVCenter
    clip: true
    activeFocusOnTab: true
    selectByMouse: true
    echoMode: secret ? TextInput.Password : TextInput.Normal
    font.pixelSize: Theme.fontSizeNormal
    color: Theme.textPrimary
    selectionColor: Theme.accent
    selectedTextColor: Theme.onAccent
    onTextChanged: edited()

    Rectangle {
        id: box
        anchors.fill: parent
        z: -1
        radius: Theme.borderRadiusSmall
        color: Theme.backgroundDark
        border.width: field.activeFocus ? 1 : 0
        border.color: Theme.accent
    }
}

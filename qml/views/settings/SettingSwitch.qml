import QtQuick
import QtQuick.Controls.Basic

// A switch that shows a setting and reports the user's toggle. After the
// owner has written the setting, the switch shows the setting again, so a
// write that the service refused (or that failed) does not leave the switch
// in the toggled position.
Switch {
    id: control

    required property bool value

    signal toggledTo(bool on)

    checked: value
    onToggled: {
        control.toggledTo(checked)
        checked = Qt.binding(() => control.value)
    }
}

import QtQuick
import QtQuick.Controls.Basic
import QuarnsLauncher

// A switch that shows a setting and reports the user's toggle. After the
// owner has written the setting, the switch shows the setting again, so a
// write that the service refused (or that failed) does not leave the switch
// in the toggled position.
//
// On carries the accent colour and off a muted track, as desktop switches
// read; the basic style's dark "checked" track looked switched off.
Switch {
    id: control

    required property bool value

    signal toggledTo(bool on)

    checked: value
    onToggled: {
        control.toggledTo(checked)
        checked = Qt.binding(() => control.value)
    }

    indicator: Rectangle {
        objectName: "switchTrack"
        implicitWidth: 40
        implicitHeight: 22
        x: control.leftPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        radius: height / 2
        opacity: control.enabled ? 1 : 0.45
        color: control.checked
               ? (control.hovered ? Theme.accentHover : Theme.accent)
               : Theme.surfaceLight
        border.width: control.visualFocus ? 2 : 1
        border.color: control.visualFocus ? Theme.textPrimary
                                          : control.checked ? color : Theme.textMuted

        Rectangle {
            objectName: "switchHandle"
            width: parent.height - 6
            height: width
            radius: width / 2
            y: 3
            x: control.checked ? parent.width - width - 3 : 3
            color: control.checked ? Theme.onAccent : Theme.textSecondary

            Behavior on x {
                NumberAnimation { duration: Theme.animationDuration / 2 }
            }
        }
    }
}

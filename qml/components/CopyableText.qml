import QtQuick
import QtQuick.Controls
import QuarnsLauncher

// A read-only text that can be selected with the mouse and copied whole with
// one click on the link beside it (or, with `clickToCopy`, on the text). A
// text wider than `maximumWidth` allows (with the link) is shown cut with
// "…" at its end; the copy still takes it whole.
Row {
    id: root

    property string text: ""
    property string placeholder: ""
    property color color: Theme.textPrimary
    property alias font: field.font
    property bool showCopyLink: true
    property bool clickToCopy: false
    property bool copied: false
    property real maximumWidth: Infinity
    readonly property bool elided: fit.elidedText !== shownText
    readonly property string shownText: root.text !== "" ? root.text : root.placeholder

    function copy() {
        if (root.text === "")
            return
        whole.selectAll()
        whole.copy()
        whole.deselect()
        field.deselect()
        root.copied = true
        resetTimer.restart()
    }

    spacing: Theme.spacingSmall

    TextMetrics {
        id: fit
        font: field.font
        text: root.shownText
        elide: isFinite(root.maximumWidth) ? Text.ElideRight : Text.ElideNone
        elideWidth: Math.max(0, root.maximumWidth
                             - (copyLink.visible ? copyLink.implicitWidth + root.spacing : 0))
    }

    TextEdit {
        id: field
        anchors.verticalCenter: parent.verticalCenter
        readOnly: true
        textFormat: TextEdit.PlainText
        text: fit.elidedText
        // A selection of the cut text would copy the cut.
        selectByMouse: !root.clickToCopy && !root.elided
        persistentSelection: false
        color: root.copied && root.clickToCopy ? Theme.success : root.color
        selectionColor: Theme.accentDark
        selectedTextColor: Theme.textPrimary

        MouseArea {
            id: clickArea
            objectName: "clickArea"
            anchors.fill: parent
            enabled: root.clickToCopy && root.text !== ""
            visible: enabled
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: root.copy()

            StyledToolTip {
                objectName: "tip"
                visible: clickArea.containsMouse
                delay: 400
                text: root.copied ? qsTr("Copied!") : qsTr("Click to copy your Friend ID")
            }
        }
    }

    Text {
        id: copyLink
        objectName: "copyLink"
        anchors.verticalCenter: parent.verticalCenter
        visible: root.showCopyLink && root.text !== ""
        textFormat: Text.PlainText
        text: root.copied ? qsTr("Copied ✓") : qsTr("Copy")
        font.pixelSize: Theme.fontSizeSmall
        color: root.copied ? Theme.success : linkArea.containsMouse ? Theme.accentHover : Theme.accent
        // The underline is also the visible keyboard focus of the link.
        font.underline: !root.copied && (linkArea.containsMouse || activeFocus)
        activeFocusOnTab: visible

        Accessible.role: Accessible.Link
        Accessible.name: text
        Accessible.onPressAction: root.copy()

        Keys.onPressed: (event) => {
            if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter
                    || event.key === Qt.Key_Space) {
                event.accepted = true
                root.copy()
            } else {
                event.accepted = false
            }
        }

        MouseArea {
            id: linkArea
            anchors.fill: parent
            anchors.margins: -4
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: root.copy()
        }
    }

    // What a copy takes: the text whole, however it is shown.
    TextEdit {
        id: whole
        visible: false
        readOnly: true
        textFormat: TextEdit.PlainText
        text: root.text
    }

    Timer {
        id: resetTimer
        objectName: "resetTimer"
        interval: 2000
        onTriggered: root.copied = false
    }
}

import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QuarnsLauncher

// Hands something a player wrote to the moderators, with a reason chosen
// from `reasons` (when there are any) and an optional note. Every opening
// starts again from the first reason and an empty note, so an earlier choice
// is never sent by accident. The caller supplies the texts and sends the
// report on `reportConfirmed`.
ModalFrame {
    id: dialog

    // What is reported and why it reaches the moderators.
    property string intro: ""
    // { key, label } per reason; without any the note is the reason.
    property var reasons: []
    property string notePlaceholder: ""
    property string reason: ""

    readonly property alias reportNote: reportNote

    signal reportConfirmed(string reason, string note)

    // Closes the dialog and hands the report on: the Report button, and
    // Return or Enter in the note, as in every one-line form.
    function send() {
        dialog.close()
        dialog.reportConfirmed(dialog.reason, reportNote.text)
    }

    preferredWidth: 440

    onAboutToShow: {
        reason = reasons.length > 0 ? reasons[0].key : ""
        reportNote.text = ""
    }
    onOpened: {
        if (reasons.length === 0)
            reportNote.forceActiveFocus()
    }

    Text {
        Layout.fillWidth: true
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        text: dialog.intro
        font.pixelSize: Theme.fontSizeSmall
        color: Theme.textSecondary
    }

    Text {
        Layout.fillWidth: true
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        text: qsTr("Misusing the report function – for example with made-up or deliberately false reports – can lead to a warning or ban for yourself.")
        font.pixelSize: Theme.fontSizeSmall
        color: Theme.warning
    }

    Repeater {
        model: dialog.reasons

        RadioButton {
            id: choice
            required property var modelData
            objectName: "reason_" + modelData.key
            Layout.fillWidth: true
            text: modelData.label
            checked: dialog.reason === modelData.key
            onClicked: dialog.reason = modelData.key
            // A ring in the theme's colours with an accent dot for the
            // chosen reason, which is also written in bold.
            indicator: Rectangle {
                objectName: "ring"
                implicitWidth: 18
                implicitHeight: 18
                x: choice.leftPadding
                y: choice.topPadding + (choice.availableHeight - height) / 2
                radius: width / 2
                color: "transparent"
                border.width: 2
                border.color: choice.checked ? Theme.accent
                                             : choice.visualFocus || choice.hovered
                                               ? Theme.textPrimary : Theme.textMuted

                Rectangle {
                    objectName: "dot"
                    anchors.centerIn: parent
                    width: 8
                    height: 8
                    radius: 4
                    color: Theme.accent
                    visible: choice.checked
                }
            }
            contentItem: Text {
                leftPadding: choice.indicator.width + 8
                textFormat: Text.PlainText
                text: choice.text
                font.pixelSize: Theme.fontSizeNormal
                font.bold: choice.checked
                color: choice.checked ? Theme.textPrimary : Theme.textSecondary
                verticalAlignment: Text.AlignVCenter
            }
        }
    }

    TextField {
        id: reportNote
        objectName: "reportNote"
        Layout.fillWidth: true
        maximumLength: 500
        placeholderText: dialog.notePlaceholder
        placeholderTextColor: Theme.textMuted
        color: Theme.textPrimary
        font.pixelSize: Theme.fontSizeNormal
        selectByMouse: true
        background: Rectangle {
            radius: Theme.borderRadiusSmall
            color: Theme.backgroundDark
            border.width: reportNote.activeFocus ? 1 : 0
            border.color: Theme.accent
        }
        Keys.onReturnPressed: (event) => {
            event.accepted = true
            dialog.send()
        }
        Keys.onEnterPressed: (event) => {
            event.accepted = true
            dialog.send()
        }
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: Theme.spacingSmall

        Item { Layout.fillWidth: true }

        CustomButton {
            objectName: "reportCancelButton"
            flat: true
            text: qsTr("Cancel")
            onClicked: dialog.close()
        }

        CustomButton {
            objectName: "reportSendButton"
            text: qsTr("Report")
            onClicked: dialog.send()
        }
    }
}

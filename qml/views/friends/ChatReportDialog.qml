import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Templates as T
import QuarnsLauncher

// Hands one message of the peer to the moderators with a reason and an
// optional note. Every opening starts again from "harassment" and an empty
// note, so an earlier choice is never sent by accident.
Popup {
    id: dialog

    required property QtObject messenger

    property string messageId: ""
    property string reason: "harassment"

    readonly property alias reportNote: reportNote
    readonly property var reasons: [
        { key: "harassment", label: qsTranslate("ChatView", "Harassment or insults") },
        { key: "hate", label: qsTranslate("ChatView", "Hate speech") },
        { key: "sexual", label: qsTranslate("ChatView", "Sexual content") },
        { key: "threat", label: qsTranslate("ChatView", "Threat") },
        { key: "spam", label: qsTranslate("ChatView", "Spam or scam") },
        { key: "other", label: qsTranslate("ChatView", "Something else") }
    ]

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: parent ? Math.min(440, parent.width - 40) : 400
    padding: Theme.spacingLarge
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    onAboutToShow: {
        reason = "harassment"
        reportNote.text = ""
    }

    background: Rectangle {
        color: Theme.background
        radius: Theme.borderRadius
        border.width: 1
        border.color: Theme.surfaceLight
    }

    contentItem: ColumnLayout {
        spacing: Theme.spacing

        Text {
            Layout.fillWidth: true
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            text: qsTranslate("ChatView", "Report message")
            font.pixelSize: Theme.fontSizeLarge
            font.bold: true
            color: Theme.textPrimary
        }

        Text {
            Layout.fillWidth: true
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            text: qsTranslate("ChatView", "The message is sent to the moderators so they can read it - otherwise it stays end-to-end encrypted. Only report what breaks the rules.")
            font.pixelSize: Theme.fontSizeSmall
            color: Theme.textSecondary
        }

        Text {
            Layout.fillWidth: true
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            text: qsTranslate("ChatView", "Misusing the report function – for example with made-up or deliberately false reports – can lead to a warning or ban for yourself.")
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
            placeholderText: qsTranslate("ChatView", "Anything the moderators should know? (optional)")
            placeholderTextColor: Theme.textMuted
            color: Theme.textPrimary
            font.pixelSize: Theme.fontSizeNormal
            selectByMouse: true
            background: Rectangle {
                radius: Theme.borderRadiusSmall
                color: Theme.surface
            }
            // Only the Report button sends.
            Keys.onReturnPressed: (event) => event.accepted = true
            Keys.onEnterPressed: (event) => event.accepted = true
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingSmall

            Item { Layout.fillWidth: true }

            CustomButton {
                objectName: "reportCancelButton"
                flat: true
                text: qsTranslate("ChatView", "Cancel")
                onClicked: dialog.close()
            }

            CustomButton {
                objectName: "reportSendButton"
                text: qsTranslate("ChatView", "Report")
                onClicked: {
                    dialog.messenger.report(dialog.messageId, dialog.reason, reportNote.text)
                    dialog.close()
                }
            }
        }
    }
}

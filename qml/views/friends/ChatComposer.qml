import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QuarnsLauncher

// The bar at the foot of the chat: the text field that grows with its
// content, the Send button, and the lines under them: why the chat is
// locked, that friends cannot reach this computer yet, that messages wait
// for disk space, what the filter would do with the unsent text, and the
// latest feedback.
Rectangle {
    id: bar

    required property QtObject messenger
    required property bool canWrite
    required property string lockText
    required property string lockDetail
    // The service's MessageCheck of the unsent text.
    required property var check
    required property string flash
    required property bool flashIsError

    // Return or keypad Enter without Shift.
    signal submitRequested()

    readonly property alias draft: draft
    readonly property bool canSend: canWrite && check.empty === false && check.tooLong === false
    // The first rule that holds gives the check line's text and colour. The
    // count is the service's, so the line and the service never disagree.
    readonly property var checkLine: {
        const blocked = check.blocked || []
        if (blocked.length > 0)
            return { text: qsTranslate("ChatView", "Contains a blocked word (%1) - the message is held back.").arg(blocked.join(", ")),
                     color: Theme.error }
        if (check.tooLong)
            return { text: qsTranslate("ChatView", "Too long: %1 of %2 characters.").arg(check.length).arg(messenger.maxLength),
                     color: Theme.error }
        const links = check.removedLinks || []
        if (links.length > 0)
            return { text: qsTranslate("ChatView", "Links to other sites will be removed: %1").arg(links.join(", ")),
                     color: Theme.warning }
        return { text: "", color: Theme.textMuted }
    }

    implicitHeight: composer.implicitHeight + 2 * Theme.spacingSmall
    color: Theme.backgroundLight

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 1
        color: Theme.surface
    }

    ColumnLayout {
        id: composer
        anchors.fill: parent
        anchors.margins: Theme.spacingSmall
        spacing: 4

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingSmall

            ScrollView {
                id: scroller
                Layout.fillWidth: true
                Layout.preferredHeight: Math.min(Math.max(draft.implicitHeight, 36), 120)

                TextArea {
                    id: draft
                    objectName: "draft"
                    enabled: bar.canWrite
                    placeholderText: bar.lockText !== "" ? bar.lockText : qsTranslate("ChatView", "Write a message…")
                    placeholderTextColor: Theme.textMuted
                    color: Theme.textPrimary
                    font.pixelSize: Theme.fontSizeNormal
                    wrapMode: TextEdit.WrapAtWordBoundaryOrAnywhere
                    textFormat: TextEdit.PlainText
                    selectByMouse: true
                    selectionColor: Theme.accentDark
                    selectedTextColor: Theme.onAccent
                    background: Rectangle {
                        radius: Theme.borderRadiusSmall
                        color: draft.enabled ? Theme.surface : Theme.backgroundDark
                        border.width: draft.activeFocus ? 1 : 0
                        border.color: Theme.accent
                    }

                    // Return and keypad Enter send, with Ctrl or Alt as well;
                    // with Shift they start a new line.
                    Keys.onPressed: (event) => {
                        if (event.key !== Qt.Key_Return && event.key !== Qt.Key_Enter)
                            return
                        if (event.modifiers & Qt.ShiftModifier)
                            return
                        event.accepted = true
                        bar.submitRequested()
                    }
                    // Tab moves on to the next control instead of typing a
                    // tab character, so the keyboard never gets stuck here.
                    Keys.onTabPressed: (event) => {
                        event.accepted = true
                        const next = draft.nextItemInFocusChain(true)
                        if (next)
                            next.forceActiveFocus(Qt.TabFocusReason)
                    }
                    Keys.onBacktabPressed: (event) => {
                        event.accepted = true
                        const previous = draft.nextItemInFocusChain(false)
                        if (previous)
                            previous.forceActiveFocus(Qt.BacktabFocusReason)
                    }
                    // Spaces count: any text at all tells the peer one is typing.
                    onTextChanged: if (text.length > 0) bar.messenger.typing()
                }
            }

            CustomButton {
                objectName: "sendButton"
                Layout.preferredHeight: 36
                Layout.alignment: Qt.AlignTop
                text: qsTranslate("ChatView", "Send")
                enabled: bar.canSend
                onClicked: bar.submitRequested()
            }
        }

        Text {
            objectName: "lockDetailLine"
            Layout.fillWidth: true
            visible: text !== ""
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            text: bar.lockDetail
            font.pixelSize: Theme.fontSizeSmall
            color: bar.messenger.sendLock === "muted" ? Theme.warning : Theme.textMuted
        }

        // Nothing friends write reaches this computer while the server holds
        // none of its keys; the service keeps publishing them.
        Text {
            objectName: "keysLine"
            Layout.fillWidth: true
            visible: bar.messenger.keysMissing === true
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            text: qsTranslate("ChatView", "Friends cannot reach this computer yet: its chat keys could not be published. The launcher keeps trying by itself.")
            font.pixelSize: Theme.fontSizeSmall
            color: Theme.warning
        }

        Text {
            objectName: "diskLine"
            Layout.fillWidth: true
            visible: bar.messenger.waitingForDisk === true
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            text: qsTranslate("ChatView", "Messages are waiting for free disk space on this computer.")
            font.pixelSize: Theme.fontSizeSmall
            color: Theme.warning
        }

        Text {
            objectName: "checkLine"
            Layout.fillWidth: true
            visible: text !== ""
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            text: bar.checkLine.text
            font.pixelSize: Theme.fontSizeSmall
            color: bar.checkLine.color
        }

        Text {
            objectName: "flashLine"
            Layout.fillWidth: true
            visible: text !== ""
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            text: bar.flash
            font.pixelSize: Theme.fontSizeSmall
            color: bar.flashIsError ? Theme.error : Theme.success
        }
    }
}

import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QuarnsLauncher

// The comment wall of the profile page: who may comment (own profile), the
// composer, the notice line, the entries and the paging button. Its state
// lives in the page; the wall shows it and hands the player's actions back.
Rectangle {
    id: wall

    // The profile page (ProfileView): state, wann(), and the actions.
    required property var host

    readonly property int maxLength: 1000
    readonly property int length: commentInput.text.length
    readonly property bool canSend: !host.sending && commentInput.text.trim() !== ""
                                    && length <= maxLength
    readonly property bool canWriteHere: host.writeAccess.ok === true

    function composerText() { return commentInput.text }
    function setComposerText(text) { commentInput.text = text }

    function send() {
        if (!canSend)
            return
        host.post(commentInput.text)
    }

    height: content.height + 2 * Theme.spacingLarge
    radius: Theme.borderRadius
    color: Theme.surface

    ColumnLayout {
        id: content
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: Theme.spacingLarge
        spacing: Theme.spacing

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacing

            Text {
                text: qsTranslate("ProfileView", "Comments")
                font.pixelSize: Theme.fontSizeLarge
                font.bold: true
                color: Theme.textPrimary
            }
            Item { Layout.fillWidth: true }
            Text {
                visible: wall.host.commentPermission !== ""
                text: qsTranslate("ProfileView", "Who can comment:")
                font.pixelSize: Theme.fontSizeSmall
                color: Theme.textSecondary
            }
            SegmentedChoice {
                objectName: "permissionChoice"
                visible: wall.host.commentPermission !== ""
                keyboard: true
                options: [
                    { "value": "friends", "label": qsTranslate("ProfileView", "Friends") },
                    { "value": "members", "label": qsTranslate("ProfileView", "Everyone") },
                    { "value": "off", "label": qsTranslate("ProfileView", "Nobody") }
                ]
                value: wall.host.commentPermission
                onPicked: (value) => profileService.setPermission(value)
            }
        }

        Rectangle {
            objectName: "inputBox"
            Layout.fillWidth: true
            Layout.preferredHeight: 96
            visible: wall.canWriteHere
            radius: Theme.borderRadiusSmall
            color: Theme.backgroundDark
            border.width: commentInput.activeFocus ? 1 : 0
            border.color: Theme.accent

            // The margin around the edit belongs to the box as well: a press
            // there puts the cursor into the edit like a press on its text.
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.IBeamCursor
                onPressed: {
                    commentInput.forceActiveFocus(Qt.MouseFocusReason)
                    commentInput.cursorPosition = commentInput.length
                }
            }

            Flickable {
                id: inputArea
                anchors.fill: parent
                anchors.margins: Theme.spacingSmall
                contentWidth: width
                contentHeight: commentInput.height
                boundsBehavior: Flickable.StopAtBounds
                clip: true

                TextEdit {
                    id: commentInput
                    objectName: "commentInput"
                    width: inputArea.width
                    // At least as tall as the box, so a press below the last
                    // line reaches the edit and not the page behind it.
                    height: Math.max(implicitHeight, inputArea.height)
                    textFormat: TextEdit.PlainText
                    wrapMode: TextEdit.WrapAtWordBoundaryOrAnywhere
                    font.pixelSize: Theme.fontSizeNormal
                    color: Theme.textPrimary
                    selectionColor: Theme.accent
                    selectByMouse: true
                    activeFocusOnTab: true

                    Keys.onPressed: (event) => {
                        if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter)
                                && (event.modifiers & Qt.ControlModifier)) {
                            event.accepted = true
                            wall.send()
                        }
                    }
                    // Tab moves on to the next control instead of typing a
                    // tab character, so the keyboard never gets stuck here.
                    Keys.onTabPressed: (event) => {
                        event.accepted = true
                        const next = commentInput.nextItemInFocusChain(true)
                        if (next)
                            next.forceActiveFocus(Qt.TabFocusReason)
                    }
                    Keys.onBacktabPressed: (event) => {
                        event.accepted = true
                        const previous = commentInput.nextItemInFocusChain(false)
                        if (previous)
                            previous.forceActiveFocus(Qt.BacktabFocusReason)
                    }

                    onCursorRectangleChanged: {
                        const r = cursorRectangle
                        if (r.y + r.height > inputArea.contentY + inputArea.height)
                            inputArea.contentY = r.y + r.height - inputArea.height
                        else if (r.y < inputArea.contentY)
                            inputArea.contentY = r.y
                    }
                }

                Text {
                    width: inputArea.width
                    visible: commentInput.text === "" && !commentInput.activeFocus
                    text: qsTranslate("ProfileView", "Write a comment …")
                    wrapMode: Text.WordWrap
                    font.pixelSize: Theme.fontSizeNormal
                    color: Theme.textMuted
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            visible: wall.canWriteHere

            Text {
                objectName: "counterText"
                text: qsTranslate("ProfileView", "%1 / 1000").arg(wall.length)
                font.pixelSize: Theme.fontSizeSmall
                color: wall.length > wall.maxLength ? Theme.error : Theme.textMuted
            }
            Item { Layout.fillWidth: true }
            CustomButton {
                objectName: "sendButton"
                text: wall.host.sending ? qsTranslate("ProfileView", "Posting…")
                                        : qsTranslate("ProfileView", "Post comment")
                enabled: wall.canSend
                onClicked: wall.send()
            }
        }

        Text {
            objectName: "writeExplanation"
            Layout.fillWidth: true
            visible: !wall.canWriteHere && !!wall.host.writeAccess.message
                     && wall.host.writeAccess.reason !== "not_found"
            text: wall.host.writeAccess.message || ""
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: Theme.fontSizeSmall
            font.italic: true
            color: Theme.textMuted
        }

        Text {
            objectName: "noticeText"
            Layout.fillWidth: true
            visible: wall.host.notice !== ""
            text: wall.host.notice
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: Theme.fontSizeSmall
            color: Theme.warning
        }

        Text {
            objectName: "noCommentsText"
            visible: !wall.host.commentsLoading && wall.host.comments.length === 0
                     && !wall.host.commentsFailedFirst
            text: qsTranslate("ProfileView", "No comments yet.")
            font.pixelSize: Theme.fontSizeNormal
            color: Theme.textMuted
        }

        Column {
            objectName: "commentList"
            Layout.fillWidth: true
            spacing: Theme.spacingSmall

            Repeater {
                model: wall.host.comments
                delegate: CommentEntry {
                    width: parent ? parent.width : 0
                    host: wall.host
                }
            }
        }

        CustomButton {
            objectName: "olderButton"
            visible: wall.host.hasMore && wall.host.comments.length > 0
            enabled: !wall.host.olderPending
            outline: true
            text: qsTranslate("ProfileView", "Older comments")
            onClicked: wall.host.loadOlder()
        }
    }
}

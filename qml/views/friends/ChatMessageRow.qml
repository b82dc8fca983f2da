import QtQuick
import QuarnsLauncher

// One entry of the chat history: a day separator when it starts a day, then
// a notice line or a message bubble with its time, send state and reported
// mark, under one's own message that has long had no answer a line that it
// is still being tried, and under one's own failed message the reason with
// "Retry" (when it can be sent again).
Item {
    id: row

    // Roles of the chat list model.
    required property string messageId
    required property string kind
    required property bool mine
    required property string body
    required property var at
    required property string sendState
    required property string error
    required property bool reportable
    required property bool reported
    required property string notice
    required property bool newDay

    required property QtObject messenger
    required property ChatFormat format
    // The open chat's peer, as the header names them.
    required property string peerName

    // A right click on the bubble: the menu's data, with the text as shown;
    // `failed` offers Send again (one's own failed message that may go again).
    signal menuRequested(string messageId, string shownText, bool reportable, bool failed)

    readonly property bool isText: kind === "text"
    readonly property bool hidden: sendState === "hidden"
    // Nothing of the message is left to see: the model hands such a body
    // over empty (one rule, where the text is cleaned), and the bubble says
    // so rather than stand empty.
    readonly property bool blank: isText && !hidden && body === ""
    readonly property bool failed: mine && sendState === "failed"
    // One's own message whose post has waited long for an answer: it is
    // still being tried, and may have arrived.
    readonly property bool stillTrying: mine && sendState === "sending" && error === "still_trying"
    // A message that can never go from this computer, or that the server
    // refused because the two are no longer friends, offers no retry.
    readonly property bool retryable: failed && error !== "device_removed" && error !== "not_friends"

    function noticeText() {
        switch (notice) {
        case "new_device":
            return qsTranslate("ChatView", "%1 is using a new device for the chat.").arg(Bidi.isolate(peerName))
        case "own_device":
            return qsTranslate("ChatView", "A new device was added to your chat.")
        case "undecryptable":
            return qsTranslate("ChatView", "A message could not be decrypted. The launcher is repairing the connection - ask for it again if needed.")
        case "invalid":
            return qsTranslate("ChatView", "A message was discarded because it failed the security check.")
        case "device_removed":
            return qsTranslate("ChatView", "This computer was removed from your chat devices on another computer and no longer receives messages. The chat history here stays until the launcher starts again - then it is deleted.")
        case "history_unreadable":
            return qsTranslate("ChatView", "Older messages on this computer could not be opened.")
        case "history_deleted":
            return qsTranslate("ChatView", "This computer was removed from your chat devices on another computer, so its older messages were deleted.")
        }
        return ""
    }

    function errorText() {
        switch (error) {
        case "rate_limited":
            return qsTranslate("ChatView", "Not sent - too many messages, wait a moment.")
        case "muted":
            return qsTranslate("ChatView", "Not sent - you are muted.")
        case "not_friends":
            return qsTranslate("ChatView", "Not sent - you are no longer friends.")
        case "peer_not_ready":
            return qsTranslate("ChatView", "Not sent - %1 has not set up the chat yet.").arg(Bidi.isolate(peerName))
        case "peer_device_not_ready":
            return qsTranslate("ChatView", "Not sent - one of %1's computers is not ready for chat yet.").arg(Bidi.isolate(peerName))
        case "own_device_not_ready":
            return qsTranslate("ChatView", "Not sent - one of your computers is not ready for chat yet.")
        case "offline":
            return qsTranslate("ChatView", "Not sent - no connection.")
        case "interrupted":
            return qsTranslate("ChatView", "Not sent - the launcher was closed while sending.")
        case "unconfirmed":
            return qsTranslate("ChatView", "Perhaps not sent - the launcher was closed before the server answered.")
        case "device_removed":
            return qsTranslate("ChatView", "Not sent - this computer was removed from your chat devices.")
        }
        return qsTranslate("ChatView", "Not sent.")
    }

    function stateMark() {
        switch (sendState) {
        case "delivered": return "✓✓"
        case "sent": return "✓"
        case "failed": return "!"
        }
        return "…"
    }

    implicitHeight: content.implicitHeight

    // A plain column: every line has its width, and so its wrapped height,
    // as soon as the row is made. The list positions by that height; a
    // height that came only at the next polish would move it again.
    Column {
        id: content
        width: parent.width
        spacing: 4

        Text {
            objectName: "daySeparator"
            width: content.width
            visible: row.newDay
            topPadding: 6
            horizontalAlignment: Text.AlignHCenter
            textFormat: Text.PlainText
            text: row.newDay ? row.format.formatDay(row.at) : ""
            font.pixelSize: Theme.fontSizeSmall
            color: Theme.textMuted
        }

        Text {
            objectName: "noticeLine"
            width: content.width
            visible: row.kind === "notice"
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            textFormat: Text.PlainText
            text: row.kind === "notice" ? row.noticeText() : ""
            font.pixelSize: Theme.fontSizeSmall
            font.italic: true
            color: Theme.textMuted
        }

        Item {
            width: content.width
            height: bubble.height
            visible: row.isText

            Rectangle {
                id: bubble
                objectName: "bubble"
                readonly property real naturalWidth: Math.max(bodyText.implicitWidth, meta.implicitWidth)
                width: Math.min(naturalWidth + 20, 0.82 * parent.width)
                height: bodyText.height + meta.height + 14
                x: row.mine ? parent.width - width : 0
                radius: 10
                color: row.mine ? Theme.accent : Theme.surface
                opacity: row.sendState === "sending" ? 0.7 : 1

                TextEdit {
                    id: bodyText
                    objectName: "bodyText"
                    x: 10
                    y: 6
                    // Unwrapped until the bubble reaches its widest, then wrapped inside it.
                    width: bubble.width - 20
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.WrapAtWordBoundaryOrAnywhere
                    font.pixelSize: Theme.fontSizeNormal
                    selectionColor: Theme.accentDark
                    selectedTextColor: Theme.onAccent
                    // Only the service's escaped HTML (anchors of allowed links,
                    // line breaks) is ever shown as rich text.
                    textFormat: row.hidden || row.blank ? TextEdit.PlainText : TextEdit.RichText
                    text: !row.isText ? ""
                          : row.hidden ? qsTranslate("ChatView", "Message hidden: it contains blocked words.")
                          : row.blank ? qsTranslate("ChatView", "This message has no visible characters.")
                                      : row.format.styleLinks(row.messenger.richText(row.body), row.mine)
                    color: row.hidden || row.blank ? (row.mine ? Theme.onAccent : Theme.textMuted)
                                                   : (row.mine ? Theme.onAccent : Theme.textPrimary)
                    onLinkActivated: (link) => row.messenger.openLink(link)

                    HoverHandler {
                        cursorShape: bodyText.hoveredLink !== "" ? Qt.PointingHandCursor : Qt.IBeamCursor
                    }
                }

                Text {
                    id: meta
                    objectName: "meta"
                    anchors.right: parent.right
                    anchors.rightMargin: 10
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: 4
                    textFormat: Text.PlainText
                    text: row.format.formatTime(row.at)
                          + (row.mine ? "  " + row.stateMark() : "")
                          + (row.reported ? "  ⚑" : "")
                    font.pixelSize: Theme.fontSizeSmall - 1
                    color: row.mine ? Theme.onAccent : Theme.textMuted
                    opacity: 0.85
                }

                MouseArea {
                    anchors.fill: parent
                    acceptedButtons: Qt.RightButton
                    onClicked: row.menuRequested(row.messageId, bodyText.getText(0, bodyText.length),
                                                 row.reportable, row.retryable)
                }
            }
        }

        Text {
            objectName: "stillTryingLine"
            width: content.width
            visible: row.isText && row.stillTrying
            horizontalAlignment: Text.AlignRight
            wrapMode: Text.WordWrap
            textFormat: Text.PlainText
            text: row.stillTrying ? qsTranslate("ChatView", "Not confirmed yet - still trying") : ""
            font.pixelSize: Theme.fontSizeSmall
            color: Theme.textMuted
        }

        Text {
            objectName: "errorLine"
            width: content.width
            visible: row.isText && row.failed
            horizontalAlignment: Text.AlignRight
            wrapMode: Text.WordWrap
            textFormat: Text.PlainText
            text: !row.failed ? ""
                  : row.retryable ? row.errorText() + " " + qsTranslate("ChatView", "Retry")
                                  : row.errorText()
            font.pixelSize: Theme.fontSizeSmall
            color: Theme.error

            MouseArea {
                anchors.fill: parent
                enabled: row.retryable
                cursorShape: Qt.PointingHandCursor
                onClicked: row.messenger.retry(row.messageId)
            }
        }
    }
}

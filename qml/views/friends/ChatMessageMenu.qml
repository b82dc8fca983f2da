import QtQuick
import QuarnsLauncher

// The menu of one message bubble: Copy, Send again for one's own failed
// message, and Report… for the peer's reportable message. The bubble fills
// the four properties before every opening.
StyledMenu {
    id: menu

    required property QtObject messenger

    property string messageId: ""
    // The bubble's text as shown, as plain text.
    property string body: ""
    property bool reportable: false
    property bool failed: false

    signal copyRequested(string text)
    signal reportRequested(string messageId)

    StyledMenuItem {
        objectName: "copyItem"
        text: qsTranslate("ChatView", "Copy")
        onTriggered: menu.copyRequested(menu.body)
    }

    StyledMenuItem {
        objectName: "sendAgainItem"
        text: qsTranslate("ChatView", "Send again")
        visible: menu.failed
        onTriggered: menu.messenger.retry(menu.messageId)
    }

    StyledMenuItem {
        objectName: "reportItem"
        text: qsTranslate("ChatView", "Report…")
        warn: true
        visible: menu.reportable
        onTriggered: menu.reportRequested(menu.messageId)
    }
}

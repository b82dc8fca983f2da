import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QuarnsLauncher

// The history area of the chat: the entries of the open chat, oldest at the
// top, or a short explanation of the chat while it holds none.
Item {
    id: area

    required property QtObject messenger
    required property ChatFormat format
    required property string peerName
    required property bool knowsName

    // The row's bubble asks for the message menu.
    signal menuRequested(string messageId, string shownText, bool reportable, bool failed)

    readonly property alias list: history

    // Shows the newest entry once the current event has been handled;
    // several requests in a row end in one positioning.
    function scrollToEnd() {
        scrollTimer.restart()
    }

    Timer {
        id: scrollTimer
        interval: 0
        onTriggered: history.positionViewAtEnd()
    }

    ListView {
        id: history
        objectName: "history"
        anchors.fill: parent
        anchors.margins: Theme.spacingSmall
        clip: true
        spacing: 6
        boundsBehavior: Flickable.StopAtBounds
        model: area.messenger.messages

        ScrollBar.vertical: ScrollBar {
            policy: history.contentHeight > history.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }

        onCountChanged: {
            if (count > 0 && atYEnd)
                area.scrollToEnd()
        }

        delegate: ChatMessageRow {
            width: ListView.view.width - 8
            messenger: area.messenger
            format: area.format
            peerName: area.peerName
            onMenuRequested: (id, text, reportable, failed) => area.menuRequested(id, text, reportable, failed)
        }
    }

    ColumnLayout {
        objectName: "emptyState"
        anchors.centerIn: parent
        width: parent.width - 2 * Theme.spacingLarge
        spacing: Theme.spacingSmall
        visible: history.count === 0

        Text {
            Layout.alignment: Qt.AlignHCenter
            textFormat: Text.PlainText
            text: "🔒"
            font.pixelSize: 28
            color: Theme.textMuted
        }

        Text {
            objectName: "emptyText"
            Layout.fillWidth: true
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            font.pixelSize: Theme.fontSizeNormal
            color: Theme.textSecondary
            text: area.knowsName
                  ? qsTranslate("ChatView", "Messages are end-to-end encrypted. Only you and %1 can read them.").arg(area.peerName)
                  : qsTranslate("ChatView", "Messages are end-to-end encrypted.")
        }

        Text {
            Layout.fillWidth: true
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            font.pixelSize: Theme.fontSizeSmall
            color: Theme.textMuted
            text: qsTranslate("ChatView", "Links to other sites are removed, and messages with blocked words are held back.")
        }
    }
}

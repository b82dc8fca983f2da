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

    // Whether the list keeps its newest entry in sight. Only the user leaves
    // the end (dragging, the wheel, the scroll bar) and comes back to it;
    // rows that grow once their text is laid out, rows made on demand and a
    // new size of the area keep it there.
    property bool followsEnd: true
    // Entries came in below while the user read older ones; the mark over
    // the list's foot says so and leads down to them.
    property bool newBelow: false
    property int seenCount: 0

    // Shows the newest entry once the current event has been handled;
    // several requests in a row end in one positioning.
    function scrollToEnd() {
        followsEnd = true
        newBelow = false
        scrollTimer.restart()
    }

    function showsEnd() {
        return history.contentY + history.height
                >= history.originY + history.contentHeight - 2
    }

    function userMoved() {
        followsEnd = showsEnd()
        if (followsEnd)
            newBelow = false
    }

    function keepEnd() {
        if (followsEnd && !history.moving && !scrollBar.pressed)
            scrollTimer.restart()
    }

    Timer {
        id: scrollTimer
        interval: 0
        onTriggered: {
            if (area.followsEnd && history.count > 0)
                history.positionViewAtEnd()
        }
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
            id: scrollBar
            policy: history.contentHeight > history.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            onPressedChanged: {
                if (!pressed)
                    area.userMoved()
            }
        }

        onCountChanged: {
            const grew = count > area.seenCount
            area.seenCount = count
            if (count > 0 && (atYEnd || area.followsEnd))
                area.scrollToEnd()
            else if (grew)
                area.newBelow = true
        }
        onContentHeightChanged: area.keepEnd()
        onHeightChanged: area.keepEnd()
        onMovementEnded: area.userMoved()

        delegate: ChatMessageRow {
            width: ListView.view.width - 8
            messenger: area.messenger
            format: area.format
            peerName: area.peerName
            onMenuRequested: (id, text, reportable, failed) => area.menuRequested(id, text, reportable, failed)
        }
    }

    CustomButton {
        objectName: "newMessagesMark"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: Theme.spacing
        visible: area.newBelow && history.count > 0
        text: qsTranslate("ChatView", "New messages ↓")
        onClicked: area.scrollToEnd()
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
                  ? qsTranslate("ChatView", "Messages are end-to-end encrypted. Only you and %1 can read them.").arg(Bidi.isolate(area.peerName))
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

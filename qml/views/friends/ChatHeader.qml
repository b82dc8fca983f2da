import QtQuick
import QtQuick.Layouts
import QuarnsLauncher

// The chat's top bar: back to the friends list, the peer's picture with a
// presence dot, name and status line, and the lock that explains the
// encryption.
Rectangle {
    id: header

    required property QtObject messenger
    // The peer's FriendInfo as the view last read it.
    required property var info
    required property string name
    required property bool isFriend
    // False while the channel that keeps presence current is down: then
    // nobody's presence is known, whatever was last heard.
    required property bool presenceLive

    signal backClicked()
    signal lockClicked()

    readonly property string status: !presenceLive ? "unknown"
                                     : info && info.status ? String(info.status) : ""
    readonly property string gameName: info && info.currentGameName ? String(info.currentGameName) : ""
    // The status line: text, colour and whether it is the typing notice.
    readonly property var statusLine: {
        if (messenger.peerTyping)
            return { text: qsTranslate("ChatView", "typing…"), color: Theme.accent, typing: true }
        if (!isFriend)
            return { text: qsTranslate("ChatView", "Not your friend"), color: Theme.textMuted, typing: false }
        if (status === "in_game" && gameName !== "")
            return { text: qsTranslate("ChatView", "Playing %1").arg(Bidi.isolate(gameName)), color: Theme.inGame, typing: false }
        if (status === "in_game")
            return { text: qsTranslate("ChatView", "In game"), color: Theme.inGame, typing: false }
        if (status === "online")
            return { text: qsTranslate("ChatView", "Online"), color: Theme.online, typing: false }
        if (status === "unknown")
            return { text: qsTranslate("ChatView", "Status unknown"), color: Theme.textMuted, typing: false }
        return { text: qsTranslate("ChatView", "Offline"), color: Theme.textMuted, typing: false }
    }

    implicitHeight: 52
    color: Theme.backgroundLight

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        color: Theme.surface
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: Theme.spacingSmall
        anchors.rightMargin: Theme.spacing
        spacing: Theme.spacingSmall

        CustomButton {
            objectName: "backButton"
            flat: true
            text: "←"
            Layout.preferredWidth: 36
            Layout.preferredHeight: 32
            Accessible.name: qsTranslate("ChatView", "Back to friends")
            onClicked: header.backClicked()
        }

        Item {
            Layout.preferredWidth: 32
            Layout.preferredHeight: 32

            Avatar {
                anchors.fill: parent
                size: 32
                name: header.name
                url: header.info && header.info.avatarUrl ? String(header.info.avatarUrl) : ""
            }

            Rectangle {
                objectName: "statusDot"
                visible: header.isFriend
                width: 10
                height: 10
                radius: 5
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                border.width: 2
                border.color: Theme.backgroundLight
                color: header.status === "online" ? Theme.online
                     : header.status === "in_game" ? Theme.inGame : Theme.offline
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 0

            Text {
                objectName: "nameText"
                Layout.fillWidth: true
                textFormat: Text.PlainText
                text: header.name
                elide: Text.ElideRight
                font.pixelSize: Theme.fontSizeNormal
                font.bold: true
                color: Theme.textPrimary
            }

            Text {
                objectName: "statusText"
                Layout.fillWidth: true
                textFormat: Text.PlainText
                text: header.statusLine.text
                elide: Text.ElideRight
                font.pixelSize: Theme.fontSizeSmall
                font.italic: header.statusLine.typing
                color: header.statusLine.color
            }
        }

        Text {
            objectName: "lockSymbol"
            textFormat: Text.PlainText
            text: "🔒"
            font.pixelSize: Theme.fontSizeNormal
            color: Theme.textMuted

            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: header.lockClicked()
            }
        }
    }
}

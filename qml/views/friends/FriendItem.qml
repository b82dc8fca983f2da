import QtQuick
import QtQuick.Layouts
import QuarnsLauncher

// One person's row in the friends lists: picture with presence dot, name with
// mute mark, one status line, friend ID, unread badge and menu button. It
// calls no service; every click leaves as a signal for the hosting list.
Rectangle {
    id: row

    property string username: qsTr("Player")
    property string friendId: "Zerov#0000"
    property string status: "offline"
    property string currentGame: ""
    property string avatarUrl: ""
    property bool muted: false
    property string statusText: ""
    property bool hasMenu: false
    property int unread: 0
    // Whether `status` is known: the server tells presence only between
    // friends, so rows of requests and of blocked players show no dot.
    property bool presenceKnown: true
    // For a row a click opens nothing on (a request, a blocked player): the
    // keys that click a row ask for the profile card instead, as a click
    // on the picture does.
    property bool profileByKey: false

    // What the second line says and in which colour. A friend in a game that
    // the server does not name is still in a game, not offline.
    readonly property string presenceText: {
        if (statusText !== "")
            return statusText
        if (status === "in_game")
            return currentGame !== "" ? qsTr("Playing %1").arg(Bidi.isolate(currentGame)) : qsTr("In game")
        if (status === "online")
            return qsTr("Online")
        // The launcher is offline itself: nobody's presence is known.
        if (status === "unknown")
            return qsTr("Status unknown")
        return qsTr("Offline")
    }
    readonly property color presenceColor: {
        if (!presenceKnown)
            return Theme.textSecondary
        if (status === "in_game" && currentGame === "" && statusText === "")
            return Theme.inGame
        if (status === "online" || status === "in_game")
            return Theme.textSecondary
        return Theme.textMuted
    }
    // A name with nothing visible in it comes as "(no visible name)" (the
    // services' rule): the friend ID is then the only way left to tell two
    // such friends apart, and it stays in the row at every width.
    readonly property bool nameVisible: username !== qsTranslate("ShownText", "(no visible name)")
                                        && username !== "(no visible name)"
    // The friend ID gives way first: it takes only the room the name and
    // the status line leave, and goes when that is too little to read.
    readonly property real friendIdMaxWidth: Math.max(70, 0.30 * width)
    readonly property real nameColumnWidth: Math.max(
        Math.ceil(nameMetrics.advanceWidth) + 2 + (muted ? 14 + 6 : 0),
        Math.ceil(statusMetrics.advanceWidth) + 2)
    readonly property real friendIdRoom: width - 2 * Theme.spacing - 40 - Theme.spacing
                                         - nameColumnWidth - Theme.spacing
                                         - (unread > 0 ? unreadWidth + Theme.spacing : 0)
                                         - (hasMenu ? 28 + Theme.spacing : 0)
    // Without a visible name the ID comes before the name's stand-in: all
    // the room but the picture's and the badges' is its.
    readonly property real friendIdRoomAlone: width - 2 * Theme.spacing - 40 - 2 * Theme.spacing
                                              - (unread > 0 ? unreadWidth + Theme.spacing : 0)
                                              - (hasMenu ? 28 + Theme.spacing : 0)
    readonly property real friendIdWidth: nameVisible
                                          ? Math.min(Math.ceil(idMetrics.advanceWidth) + 2,
                                                     friendIdMaxWidth, friendIdRoom)
                                          : Math.max(0, Math.min(Math.ceil(idMetrics.advanceWidth) + 2,
                                                                 friendIdRoomAlone))
    readonly property bool friendIdShown: friendId !== ""
                                          && (!nameVisible || (width >= 300 && friendIdWidth >= 40))
    readonly property real unreadWidth: Math.max(20, unreadLabel.implicitWidth + 12)
    readonly property string unreadText: unread > 99 ? "99+" : String(unread)
    readonly property bool hovered: rowArea.containsMouse || pictureArea.containsMouse
                                    || menuArea.containsMouse

    signal clicked()
    signal profileRequested()
    signal menuRequested(real x, real y)

    implicitHeight: 56
    height: 56
    radius: Theme.borderRadiusSmall
    color: hovered ? Theme.surfaceLight : "transparent"
    Behavior on color {
        ColorAnimation { duration: Theme.animationDuration }
    }
    // The row the keyboard is on (a list gives its current row the focus).
    border.width: activeFocus ? 2 : 0
    border.color: Theme.accentHover

    // With the focus: Return, Enter or Space acts like a click (the chat),
    // the Menu key or Shift+F10 opens the menu at the row's middle.
    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter
                || event.key === Qt.Key_Space) {
            event.accepted = true
            if (row.profileByKey)
                row.profileRequested()
            else
                row.clicked()
        } else if (row.hasMenu && (event.key === Qt.Key_Menu
                                   || (event.key === Qt.Key_F10
                                       && (event.modifiers & Qt.ShiftModifier)))) {
            event.accepted = true
            row.menuRequested(row.width / 2, row.height / 2)
        } else {
            event.accepted = false
        }
    }

    TextMetrics {
        id: statusMetrics
        font.pixelSize: Theme.fontSizeSmall
        text: row.presenceText
    }

    TextMetrics {
        id: idMetrics
        font.pixelSize: Theme.fontSizeSmall
        text: row.friendId
    }

    // Beneath all content: the picture and the menu button take their own
    // left clicks, a right click anywhere reaches the row.
    MouseArea {
        id: rowArea
        objectName: "rowArea"
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onClicked: (mouse) => {
            if (mouse.button === Qt.RightButton) {
                if (row.hasMenu)
                    row.menuRequested(mouse.x, mouse.y)
            } else {
                row.clicked()
            }
        }
    }

    RowLayout {
        objectName: "rowContent"
        anchors.fill: parent
        anchors.leftMargin: Theme.spacing
        anchors.rightMargin: Theme.spacing
        spacing: Theme.spacing

        Item {
            id: picture
            objectName: "picture"
            implicitWidth: 40
            implicitHeight: 40
            Layout.preferredWidth: 40
            Layout.preferredHeight: 40
            Layout.alignment: Qt.AlignVCenter

            Avatar {
                anchors.fill: parent
                size: 40
                name: row.username
                url: row.avatarUrl
            }

            Rectangle {
                objectName: "presenceDot"
                visible: row.presenceKnown
                width: 12
                height: 12
                radius: 6
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                color: row.status === "online" ? Theme.online
                                               : row.status === "in_game" ? Theme.inGame
                                                                          : Theme.offline
                border.width: 2
                border.color: Theme.background
            }

            MouseArea {
                id: pictureArea
                objectName: "pictureArea"
                anchors.fill: parent
                hoverEnabled: true
                acceptedButtons: Qt.LeftButton
                cursorShape: Qt.PointingHandCursor
                onClicked: row.profileRequested()
            }
        }

        Item {
            id: nameColumn
            Layout.fillWidth: true
            Layout.minimumWidth: 0
            Layout.alignment: Qt.AlignVCenter
            implicitHeight: nameText.height + 2 + statusLine.height

            TextMetrics {
                id: nameMetrics
                font: nameText.font
                text: row.username
            }

            // Not in a row layout: its width limit would cut short names too.
            Text {
                id: nameText
                objectName: "nameText"
                anchors.top: parent.top
                width: Math.max(0, Math.min(Math.ceil(nameMetrics.advanceWidth) + 2,
                                            nameColumn.width - (row.muted ? muteIcon.width + 6 : 0)))
                textFormat: Text.PlainText
                text: row.username
                elide: Text.ElideRight
                font.pixelSize: Theme.fontSizeNormal
                font.bold: true
                color: Theme.textPrimary
            }

            SvgIcon {
                id: muteIcon
                objectName: "muteIcon"
                visible: row.muted
                x: nameText.width + 6
                anchors.verticalCenter: nameText.verticalCenter
                size: 14
                lineWidth: 2
                color: Theme.textMuted
                path: "M6 8a6 6 0 0 1 12 0c0 7 3 9 3 9H3s3-2 3-9M10.3 21a1.9 1.9 0 0 0 3.4 0M3 3l18 18"
            }

            Text {
                id: statusLine
                objectName: "statusLine"
                anchors.top: nameText.bottom
                anchors.topMargin: 2
                width: nameColumn.width
                textFormat: Text.PlainText
                text: row.presenceText
                elide: Text.ElideRight
                font.pixelSize: Theme.fontSizeSmall
                color: row.presenceColor
            }
        }

        Text {
            objectName: "friendIdText"
            visible: row.friendIdShown
            Layout.preferredWidth: row.friendIdWidth
            Layout.maximumWidth: row.friendIdWidth
            Layout.alignment: Qt.AlignVCenter
            textFormat: Text.PlainText
            text: row.friendId
            elide: Text.ElideRight
            font.pixelSize: Theme.fontSizeSmall
            color: Theme.textMuted
        }

        Rectangle {
            objectName: "unreadBadge"
            visible: row.unread > 0
            Layout.alignment: Qt.AlignVCenter
            Layout.preferredHeight: 20
            Layout.preferredWidth: row.unreadWidth
            radius: 10
            color: Theme.accent

            Text {
                id: unreadLabel
                objectName: "unreadLabel"
                anchors.centerIn: parent
                textFormat: Text.PlainText
                text: row.unreadText
                font.pixelSize: Theme.fontSizeSmall
                font.bold: true
                color: Theme.onAccent
            }
        }

        Rectangle {
            id: menuButton
            objectName: "menuButton"
            visible: row.hasMenu
            Layout.preferredWidth: 28
            Layout.preferredHeight: 28
            Layout.alignment: Qt.AlignVCenter
            radius: Theme.borderRadiusSmall
            color: menuArea.containsMouse ? Theme.surface : "transparent"
            opacity: row.hovered ? 1 : 0.45

            Text {
                anchors.centerIn: parent
                textFormat: Text.PlainText
                text: "⋯"
                font.pixelSize: Theme.fontSizeLarge
                font.bold: true
                color: Theme.textSecondary
            }

            MouseArea {
                id: menuArea
                objectName: "menuArea"
                anchors.fill: parent
                hoverEnabled: true
                acceptedButtons: Qt.LeftButton
                cursorShape: Qt.PointingHandCursor
                onClicked: (mouse) => {
                    const p = menuArea.mapToItem(row, mouse.x, mouse.y)
                    row.menuRequested(p.x, p.y)
                }
            }
        }
    }
}

import QtQuick
import QtQuick.Layouts
import QuarnsLauncher

// The navigation bar's account pill: picture, name and friend ID of the
// signed-in user; a click, Return or Space opens the account menu. The bar
// acts on what the user chose there.
Rectangle {
    id: accountArea
    objectName: "accountArea"

    required property bool connected
    // The SVG path of the pill's down arrow.
    required property string downPath

    signal changeUsernameRequested()
    signal copyRequested(string text)
    signal logoutRequested()

    function isActivationKey(event) {
        return event.key === Qt.Key_Return || event.key === Qt.Key_Enter
                || event.key === Qt.Key_Space
    }

    // The channel was lost and is being tried again: said beside the grey
    // dot, so a player knows friends and invites are not coming through.
    readonly property bool reconnecting: !connected && typeof wsClient !== "undefined"
                                         && wsClient !== null && wsClient.reconnecting
    readonly property string username: sessionManager.username || ""
    readonly property string friendId: sessionManager.friendId || ""
    readonly property string avatarUrl: sessionManager.avatarUrl || ""
    readonly property bool highlighted: pillArea.containsMouse || accountMenu.visible

    Layout.preferredHeight: 44
    Layout.preferredWidth: pillRow.implicitWidth + 4 + Theme.spacing + 2
    radius: height / 2
    color: highlighted ? Theme.surfaceLight : Theme.surface
    Behavior on color {
        ColorAnimation { duration: Theme.animationDuration }
    }
    border.width: 1
    border.color: highlighted ? Theme.accent : Theme.surfaceLight
    activeFocusOnTab: true

    Accessible.role: Accessible.ButtonMenu
    Accessible.name: username
    Accessible.onPressAction: accountMenu.open()

    Keys.onPressed: (event) => {
        if (accountArea.isActivationKey(event)) {
            event.accepted = true
            accountMenu.open()
        } else {
            event.accepted = false
        }
    }

    // The focus ring stands 3 outside the pill, so the pill keeps its
    // own border.
    Rectangle {
        objectName: "focusRing"
        anchors.fill: parent
        anchors.margins: -3
        radius: height / 2
        color: "transparent"
        border.width: 2
        border.color: Theme.accentHover
        visible: accountArea.activeFocus
    }

    Row {
        id: pillRow
        anchors.left: parent.left
        anchors.leftMargin: 4
        anchors.verticalCenter: parent.verticalCenter
        spacing: Theme.spacingSmall + 2

        Avatar {
            objectName: "pillAvatar"
            anchors.verticalCenter: parent.verticalCenter
            size: 34
            name: accountArea.username
            url: accountArea.avatarUrl
            status: accountArea.connected ? "online" : "offline"
        }

        Column {
            anchors.verticalCenter: parent.verticalCenter
            spacing: 1

            Text {
                objectName: "pillName"
                width: Math.min(implicitWidth, 180)
                elide: Text.ElideRight
                textFormat: Text.PlainText
                text: accountArea.username
                font.pixelSize: Theme.fontSizeNormal
                font.bold: true
                color: Theme.textPrimary
            }

            Text {
                objectName: "pillFriendId"
                visible: accountArea.friendId !== "" && !accountArea.reconnecting
                width: Math.min(implicitWidth, 180)
                elide: Text.ElideRight
                textFormat: Text.PlainText
                text: accountArea.friendId
                font.pixelSize: Theme.fontSizeSmall - 1
                color: Theme.textSecondary
            }

            Text {
                objectName: "pillReconnecting"
                visible: accountArea.reconnecting
                width: Math.min(implicitWidth, 180)
                elide: Text.ElideRight
                textFormat: Text.PlainText
                text: qsTranslate("NavBar", "Offline – reconnecting…")
                font.pixelSize: Theme.fontSizeSmall - 1
                color: Theme.textMuted
            }
        }

        SvgIcon {
            anchors.verticalCenter: parent.verticalCenter
            path: accountArea.downPath
            size: 14
            color: Theme.textSecondary
        }
    }

    MouseArea {
        id: pillArea
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: {
            if (accountMenu.visible)
                accountMenu.close()
            else
                accountMenu.open()
        }
    }

    AccountMenu {
        id: accountMenu
        x: accountArea.width - width
        y: accountArea.height + 6
        username: accountArea.username
        friendId: accountArea.friendId
        avatarUrl: accountArea.avatarUrl
        connected: accountArea.connected
        onChangeUsernameRequested: accountArea.changeUsernameRequested()
        onCopyRequested: (text) => accountArea.copyRequested(text)
        onLogoutRequested: accountArea.logoutRequested()
    }
}

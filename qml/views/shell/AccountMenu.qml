import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QuarnsLauncher

// The account pill's menu: who is signed in, the profile and account
// entries, and log out. The bar places it and acts on its requests; the
// texts stay in the bar's catalogue context.
Popup {
    id: accountMenu
    objectName: "accountMenu"

    required property string username
    required property string friendId
    required property string avatarUrl
    required property bool connected

    signal changeUsernameRequested()
    signal copyRequested(string text)
    // "Log out": the bar asks first when chat history would be lost.
    signal logoutRequested()

    component MenuRow: Rectangle {
        id: menuRow

        property string text: ""
        property bool isWarning: false

        signal clicked()

        Layout.fillWidth: true
        Layout.preferredHeight: 34
        radius: 4
        color: rowArea.containsMouse ? Theme.accent : "transparent"

        Text {
            anchors.left: parent.left
            anchors.leftMargin: Theme.spacing
            anchors.verticalCenter: parent.verticalCenter
            textFormat: Text.PlainText
            text: menuRow.text
            font.pixelSize: Theme.fontSizeNormal
            color: rowArea.containsMouse ? Theme.onAccent
                                         : menuRow.isWarning ? Theme.error : Theme.textPrimary
        }

        MouseArea {
            id: rowArea
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: menuRow.clicked()
        }
    }

    component DividerLine: Rectangle {
        Layout.fillWidth: true
        Layout.preferredHeight: 1
        Layout.topMargin: 4
        Layout.bottomMargin: 4
        color: Theme.surfaceLight
    }

    width: 280
    padding: Theme.spacingSmall
    focus: true
    // As with the bell: a press on the pill is the pill's click.
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent

    background: Rectangle {
        color: Theme.backgroundLight
        radius: 6
        border.width: 1
        border.color: Theme.surfaceLight
    }

    contentItem: ColumnLayout {
        spacing: 2

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: Theme.spacingSmall
            spacing: Theme.spacing

            Avatar {
                objectName: "menuAvatar"
                size: 44
                name: accountMenu.username
                url: accountMenu.avatarUrl
                status: accountMenu.connected ? "online" : "offline"
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2

                Text {
                    objectName: "menuName"
                    Layout.fillWidth: true
                    elide: Text.ElideRight
                    textFormat: Text.PlainText
                    text: accountMenu.username
                    font.pixelSize: Theme.fontSizeNormal + 1
                    font.bold: true
                    color: Theme.textPrimary
                }

                Text {
                    objectName: "menuFriendId"
                    Layout.fillWidth: true
                    elide: Text.ElideRight
                    textFormat: Text.PlainText
                    text: accountMenu.friendId
                    font.pixelSize: Theme.fontSizeSmall
                    color: Theme.textSecondary
                }

                Text {
                    objectName: "menuConnection"
                    Layout.fillWidth: true
                    textFormat: Text.PlainText
                    text: accountMenu.connected ? qsTranslate("NavBar", "Online") : qsTranslate("NavBar", "Offline")
                    font.pixelSize: Theme.fontSizeSmall
                    color: accountMenu.connected ? Theme.online : Theme.textMuted
                }
            }
        }

        DividerLine {}

        MenuRow {
            objectName: "myProfileEntry"
            text: qsTranslate("NavBar", "My profile")
            onClicked: {
                accountMenu.close()
                profileService.openProfile(0)
            }
        }

        MenuRow {
            objectName: "changeUsernameEntry"
            text: qsTranslate("NavBar", "Change username…")
            onClicked: {
                accountMenu.close()
                accountMenu.changeUsernameRequested()
            }
        }

        MenuRow {
            objectName: "copyFriendIdEntry"
            visible: accountMenu.friendId !== ""
            text: qsTranslate("NavBar", "Copy my Friend ID")
            onClicked: {
                accountMenu.close()
                accountMenu.copyRequested(sessionManager.friendId)
            }
        }

        MenuRow {
            objectName: "manageAccountEntry"
            text: qsTranslate("NavBar", "Manage account")
            onClicked: {
                accountMenu.close()
                safeUrl.openWebLink(Links.account)
            }
        }

        MenuRow {
            objectName: "forumProfileEntry"
            visible: accountMenu.friendId !== ""
            text: qsTranslate("NavBar", "Forum profile")
            onClicked: {
                accountMenu.close()
                safeUrl.openWebLink(Links.forumProfile(sessionManager.friendId))
            }
        }

        DividerLine {}

        MenuRow {
            objectName: "logOutEntry"
            text: qsTranslate("NavBar", "Log out")
            isWarning: true
            onClicked: {
                accountMenu.close()
                accountMenu.logoutRequested()
            }
        }
    }
}

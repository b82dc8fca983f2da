import QtQuick
import QtQuick.Controls.Basic
import QuarnsLauncher

// The context menu of one friend: message, profile, copy the friend ID,
// game and server invites, mute, remove and block. It calls the services
// for the chat, the invites and the mute itself and passes everything else
// to its owner as a signal; the owner reads what it needs from the
// properties and asks before removing or blocking.
StyledMenu {
    // Not "menu": inside the entries that name is the entry's own menu.
    id: friendMenu

    property int userId: 0
    property int friendshipId: 0
    property string username: ""
    property string friendId: ""
    property bool muted: false
    property bool online: false
    // False while the channel is down: then nobody is known to be offline.
    property bool presenceKnown: true
    property bool showProfile: true
    property bool showCopyFriendId: true

    signal profileRequested()
    signal copyFriendIdRequested()
    signal removeRequested()
    signal blockRequested()
    // An invite or mute request went out; `request` is the friends
    // service's number for it (an owner that shows outcomes follows it).
    signal serviceRequested(int request)

    readonly property var games: gamesService ? gamesService.ownedGames : []
    readonly property var servers: gamesService ? gamesService.serverChoices : []
    readonly property int runningGameId: gamesService ? gamesService.runningGameId : 0

    function invite(kind, target) {
        friendMenu.serviceRequested(friendsService.inviteFriend(friendMenu.userId, kind, target))
    }

    // The invite lists are loaded by their tabs; the menu needs them even
    // before those tabs were visited.
    onAboutToShow: {
        if (!gamesService)
            return
        if (gamesService.serverChoices.length === 0)
            gamesService.fetchServers()
        if (gamesService.ownedGames.length === 0)
            gamesService.fetchLibrary()
    }

    StyledMenuItem {
        objectName: "sendMessageEntry"
        text: qsTr("Send message")
        onTriggered: messengerService.openChat(friendMenu.userId)
    }
    StyledMenuItem {
        objectName: "viewProfileEntry"
        text: qsTr("View profile")
        visible: friendMenu.showProfile
        onTriggered: friendMenu.profileRequested()
    }
    StyledMenuItem {
        objectName: "copyFriendIdEntry"
        text: qsTr("Copy Friend ID")
        visible: friendMenu.showCopyFriendId && friendMenu.friendId !== ""
        onTriggered: friendMenu.copyFriendIdRequested()
    }
    StyledMenuItem {
        objectName: "inviteRunningEntry"
        text: qsTr("Invite to %1").arg(gamesService ? gamesService.runningGameTitle : "")
        bold: true
        visible: friendMenu.runningGameId > 0 && friendMenu.online
        onTriggered: friendMenu.invite("game", friendMenu.runningGameId)
    }

    StyledMenu {
        id: gamesMenu
        objectName: "gamesMenu"
        title: qsTr("Invite to game")

        StyledMenuItem {
            objectName: "gamesOfflineNote"
            text: (friendMenu.presenceKnown ? qsTr("%1 is offline") : qsTr("%1: status unknown"))
                  .arg(Bidi.isolate(friendMenu.username))
            enabled: false
            visible: !friendMenu.online
        }
        StyledMenuItem {
            objectName: "noGamesNote"
            text: qsTr("No games in your library")
            enabled: false
            visible: friendMenu.online && friendMenu.games.length === 0
        }

        Instantiator {
            model: friendMenu.games
            delegate: StyledMenuItem {
                required property var modelData
                objectName: "game-" + modelData.id
                text: modelData.title
                enabled: friendMenu.online
                onTriggered: friendMenu.invite("game", modelData.id)
            }
            onObjectAdded: (index, object) => gamesMenu.insertItem(index + 2, object)
            // The instantiator destroys its entries itself: the menu only lets go.
            onObjectRemoved: (index, object) => {
                for (let i = 0; i < gamesMenu.count; ++i) {
                    if (gamesMenu.itemAt(i) === object) {
                        gamesMenu.takeItem(i)
                        return
                    }
                }
            }
        }
    }

    StyledMenu {
        id: serversMenu
        objectName: "serversMenu"
        title: qsTr("Invite to server")

        StyledMenuItem {
            objectName: "serversOfflineNote"
            text: (friendMenu.presenceKnown ? qsTr("%1 is offline") : qsTr("%1: status unknown"))
                  .arg(Bidi.isolate(friendMenu.username))
            enabled: false
            visible: !friendMenu.online
        }
        StyledMenuItem {
            objectName: "noServersNote"
            text: qsTr("No servers listed")
            enabled: false
            visible: friendMenu.online && friendMenu.servers.length === 0
        }

        Instantiator {
            model: friendMenu.servers
            delegate: StyledMenuItem {
                required property var modelData
                objectName: "server-" + modelData.id
                text: modelData.title
                enabled: friendMenu.online
                onTriggered: friendMenu.invite("server", String(modelData.id))
            }
            onObjectAdded: (index, object) => serversMenu.insertItem(index + 2, object)
            onObjectRemoved: (index, object) => {
                for (let i = 0; i < serversMenu.count; ++i) {
                    if (serversMenu.itemAt(i) === object) {
                        serversMenu.takeItem(i)
                        return
                    }
                }
            }
        }
    }

    MenuSeparator {
        topPadding: 4
        bottomPadding: 4
        contentItem: Rectangle {
            implicitHeight: 1
            color: Theme.surfaceLight
        }
    }

    StyledMenuItem {
        objectName: "muteEntry"
        text: friendMenu.muted ? qsTr("Unmute notifications") : qsTr("Mute notifications")
        onTriggered: friendMenu.serviceRequested(friendsService.setMuted(friendMenu.userId, !friendMenu.muted))
    }
    StyledMenuItem {
        objectName: "removeEntry"
        text: qsTr("Remove friend…")
        onTriggered: friendMenu.removeRequested()
    }
    StyledMenuItem {
        objectName: "blockEntry"
        text: qsTr("Block…")
        warn: true
        onTriggered: friendMenu.blockRequested()
    }
}

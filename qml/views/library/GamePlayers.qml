import QtQuick
import QuarnsLauncher

// The friends who play one game right now and the line that names them,
// read again whenever presence changes.
QtObject {
    id: players

    required property int gameId
    property var friends: []
    readonly property string text: {
        const n = friends.length
        if (n === 0)
            return ""
        if (n === 1)
            return qsTranslate("GameDetailView", "%1 is playing right now").arg(Bidi.isolate(friends[0].username))
        if (n === 2) {
            // Both names in one pass: a name holding "%1" stays as it is.
            const names = [Bidi.isolate(friends[0].username), Bidi.isolate(friends[1].username)]
            return qsTranslate("GameDetailView", "%1 and %2 are playing right now")
                   .replace(/%([12])/g, (m, i) => names[i - 1])
        }
        return qsTranslate("GameDetailView", "%1 and %2 others are playing right now")
               .arg(Bidi.isolate(friends[0].username)).arg(n - 1)
    }

    function refresh() {
        friends = typeof friendsService !== "undefined" && friendsService
                  ? friendsService.playersOfGame(gameId) : []
    }

    property Connections presence: Connections {
        target: typeof friendsService !== "undefined" ? friendsService : null
        function onPresenceChanged() { players.refresh() }
    }
}

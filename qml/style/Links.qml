pragma Singleton
import QtQuick

// The maker's fixed web addresses that the interface opens. Every one of them
// is opened through `safeUrl`, like any other outside link.
QtObject {
    readonly property string website: "https://quarns.net/"
    readonly property string websiteName: "quarns.net"
    // Forwards to whatever Discord invitation is currently valid.
    readonly property string discord: "https://discord.quarns.net/"
    readonly property string support: "https://support.quarns.net/"
    readonly property string account: "https://account.quarns.net/profil"
    readonly property string forum: "https://forum.quarns.net"
    // The account site itself (help forwarding) and the image store of the
    // server posters and banners; the server page loads images only there.
    readonly property string accountSite: "https://account.quarns.net"
    readonly property string serverImages: "https://quarns.net/media/servers/"

    // The forum profile of a friend ID such as "Ava#1234": the first "#" is
    // dropped and the rest encoded as one path segment.
    function forumProfile(friendId) {
        return forum + "/u/" + encodeURIComponent(String(friendId).replace("#", ""))
    }
}

import QtQuick
import QtTest
import QuarnsLauncher

// Where the friends panel is: the toggle, the panel's own dock, detach and
// close requests, a chosen chat, and closing the detached window.
TestCase {
    id: testCase
    name: "FriendsPanelHost"
    width: 400
    height: 700
    visible: true
    when: windowShown

    // Stands in for the messenger: only its chat choice matters here.
    Component {
        id: messengerDouble
        QtObject {
            signal chatRequested(int userId)
        }
    }

    Component {
        id: hostComponent
        FriendsPanelHost {}
    }

    // The dock's side: the main layout loads the host's panel like this.
    Component {
        id: dockComponent
        Loader {
            width: 300
            height: 640
        }
    }

    function init() {
        dev.reset()
        friendsService.clear()
    }

    // The offscreen platform cannot raise windows; it says so.
    function allowRaise() {
        ignoreWarning("This plugin does not support raise()")
    }

    function makeHost() {
        const messenger = createTemporaryObject(messengerDouble, testCase)
        const host = createTemporaryObject(hostComponent, testCase, { messenger: messenger })
        verify(host)
        return host
    }

    function test_toggle_and_chosen_chat() {
        const host = makeHost()
        verify(!host.open)
        host.toggle()
        verify(host.open)
        host.toggle()
        verify(!host.open)

        host.messenger.chatRequested(7)
        verify(host.open)
        verify(!host.window.visible)

        // Detached, the window comes forward instead; the panel stays open.
        host.detached = true
        verify(host.window.visible)
        allowRaise()
        host.toggle()
        verify(host.open)
        verify(host.detached)
        allowRaise()
        host.messenger.chatRequested(7)
        verify(host.open)
        verify(host.detached)

        // Closing the window means done with it.
        host.window.close()
        verify(!host.detached)
        verify(!host.open)
        verify(!host.window.visible)
    }

    // The session ends while the panel stands detached, by the server (a
    // refused request whose refresh is refused as well) or by the user's
    // sign-out: the window goes with it, as if the user closed it, and
    // nothing of the panel is left to act for nobody.
    function test_detachedWindowClosesWithTheSession_data() {
        return [
            { tag: "the server ends the session", byServer: true },
            { tag: "the user signs out", byServer: false },
        ]
    }

    function test_detachedWindowClosesWithTheSession(data) {
        dev.signInNewUser("Leaving")
        const host = makeHost()
        host.open = true
        host.detached = true
        verify(host.window.visible)
        const detachedPanel = findChild(host.window.contentItem, "detachedPanel")
        tryVerify(() => detachedPanel.item !== null && detachedPanel.item.item !== null)
        tryVerify(() => dev.requestCount("GET", "/api/friends/list") > 0, 5000, "the panel loads")

        if (data.byServer) {
            dev.fail("POST", "/api/auth/refresh", 401, "Unauthenticated.")
            dev.fail("GET", "/api/friends/list", 401, "Unauthenticated.")
            friendsService.fetchFriends()
        } else {
            authService.logout()
        }
        tryVerify(() => !host.window.visible, 5000, "the window closed")
        verify(!host.detached)
        verify(!host.open)
        verify(!sessionManager.isLoggedIn)
        compare(detachedPanel.item, null)
        if (data.byServer)
            compare(dev.requestCount("POST", "/api/auth/refresh"), 1)
    }

    function test_panel_requests() {
        const host = makeHost()
        host.open = true
        const dock = createTemporaryObject(dockComponent, testCase, { sourceComponent: host.panel })
        compare(dock.item.objectName, "friendsPanel")
        tryVerify(() => dock.item.item !== null)
        const panel = dock.item.item
        verify(!panel.detached)

        panel.detachRequested()
        verify(host.detached)
        verify(host.open)
        verify(host.window.visible)
        // The panel knows where it is.
        verify(panel.detached)
        const detachedPanel = findChild(host.window.contentItem, "detachedPanel")
        tryVerify(() => detachedPanel.item !== null && detachedPanel.item.item !== null)
        verify(detachedPanel.item.item.detached)

        detachedPanel.item.item.dockRequested()
        verify(!host.detached)
        verify(host.open)
        verify(!host.window.visible)
        verify(!panel.detached)

        panel.closeRequested()
        verify(!host.open)
        verify(!host.detached)
    }
}

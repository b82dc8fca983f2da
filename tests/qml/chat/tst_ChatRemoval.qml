import QtQuick
import QtTest
import QuarnsLauncher

// This computer's chat device is removed from another computer while a
// message that failed for lack of network stands in the open chat: the
// message then says it can never go from here, offers no Retry, and a
// Retry asked for anyway says why nothing is sent.
TestCase {
    id: testCase
    name: "ChatRemoval"
    width: 380
    height: 640
    visible: true
    when: windowShown

    property int me: 0
    property int peer: 0
    property var view: null

    Component {
        id: viewComponent
        ChatView {
            width: testCase.width
            height: testCase.height
            windowActiveOverride: true
        }
    }

    function lastRow() {
        tryVerify(() => view.history.count > 0)
        const index = view.history.count - 1
        view.history.positionViewAtIndex(index, ListView.Contain)
        let row = null
        tryVerify(() => (row = view.history.itemAtIndex(index)) !== null)
        return row
    }

    function initTestCase() {
        localization.language = "en"
        peer = chatTest.addChatUser("dora@removal.test", "pw-dora-1234", "Dora")
        me = chatTest.addChatUser("eve@removal.test", "pw-eve-1234", "Eve", peer)
        verify(chatTest.addChatDevice(peer) !== "")
        authService.login("eve@removal.test", "pw-eve-1234", false)
        tryVerify(() => messengerService.transportReady, 20000, "the chat device is set up")
        friendsService.fetchFriends()
        tryVerify(() => friendsService.friendInfo(peer).found === true)
        view = viewComponent.createObject(testCase)
        messengerService.openChat(peer)
        tryVerify(() => view.canWrite, 20000, "the peer has a chat device")
    }

    function cleanupTestCase() {
        chatTest.clearOverrides()
        messengerService.closeChat()
        authService.logout()
        tryVerify(() => !messengerService.loaded)
        view.destroy()
    }

    function init() {
        failOnWarning(/qml|QML|[Bb]inding/)
    }

    function test_failedMessageAfterRemoval() {
        // No network at all: the message cannot leave.
        chatTest.setReachable(false)
        view.draft.text = "while the network was gone"
        view.draft.forceActiveFocus()
        keyClick(Qt.Key_Return)
        const row = lastRow()
        const errorLine = findChild(row, "errorLine")
        tryVerify(() => errorLine.visible, 20000, "the send fails")
        compare(errorLine.text, "Not sent - no connection. Retry")
        chatTest.setReachable(true)

        const devices = chatTest.chatDevices(me)
        compare(devices.length, 1)
        verify(chatTest.removeChatDevice(me, devices[0]))
        tryCompare(messengerService, "setupError", "device_removed", 20000)
        tryCompare(errorLine, "text", "Not sent - this computer was removed from your chat devices.")
        verify(!findChild(row, "meta").text.endsWith("…"))

        // No Retry on the line, no Send again in the menu.
        const sends = chatTest.requestCount("POST", "/api/messenger/send")
        mouseClick(errorLine)
        mouseClick(findChild(row, "bubble"), 5, 5, Qt.RightButton)
        const menu = view.messageMenu
        tryVerify(() => menu.opened)
        verify(!menu.failed)
        verify(!menu.itemAt(1).visible)
        menu.close()
        tryVerify(() => !menu.visible)

        // A Retry asked for anyway says why nothing goes.
        messengerService.retry(row.messageId)
        const flash = findChild(view, "flashLine")
        tryVerify(() => flash.visible)
        compare(flash.text, "Not sent: this computer was removed from your chat devices.")
        verify(Qt.colorEqual(flash.color, Theme.error))
        compare(chatTest.requestCount("POST", "/api/messenger/send"), sends)
        compare(row.sendState, "failed")
    }
}

import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QuarnsLauncher

// One end-to-end encrypted conversation, shown by the friends panel in place
// of the friends list. Which chat is open is known only to
// `messengerService.chatUserId`; the view follows it and keeps no chat of
// its own, so the chat survives when the panel is rebuilt. The service
// encrypts, checks and sends; the view shows the history, the text field,
// why the user cannot write, and reporting.
Rectangle {
    id: view

    readonly property int userId: messengerService.chatUserId
    property var info: ({ found: false })
    property string lastName: ""
    property string flash: ""
    property bool flashIsError: false

    readonly property bool isFriend: info.found === true
    readonly property string name: {
        if (info.username)
            return String(info.username)
        if (lastName !== "")
            return lastName
        return qsTr("This player")
    }
    readonly property bool knowsName: !!info.username || lastName !== ""
    readonly property bool canWrite: isFriend && messengerService.available
                                     && messengerService.peerReady !== 0

    // The activity of the window that holds the view (the main window when
    // docked, the friends window when detached). Tests set
    // `windowActiveOverride` to true or false in place of the window's.
    property var windowActiveOverride: undefined
    readonly property bool windowActive: windowActiveOverride === undefined
                                         ? Window.active : windowActiveOverride === true

    readonly property string linkMarker: qsTr("[link removed]")
    readonly property var check: messengerService.checkMessage(draft.text, linkMarker)

    // The service's one answer to why sending is locked, in the user's words.
    readonly property string lockText: {
        if (!isFriend)
            return qsTr("Not your friend")
        switch (messengerService.sendLock) {
        case "loading":
            return qsTr("Loading…")
        case "banned":
            return qsTr("Your account is banned.")
        case "disabled":
            return qsTr("Waiting for moderation")
        case "age_blocked":
            return qsTr("Chat locked")
        case "age_required":
            return qsTr("Confirm your age first")
        case "too_many_devices":
            return qsTr("Too many chat devices")
        case "unreachable":
            return qsTr("Chat not reachable")
        case "setting_up":
            return qsTr("Setting up encryption…")
        case "muted":
            return qsTr("Muted")
        }
        if (messengerService.peerReady === 0)
            return qsTr("Not set up yet")
        return ""
    }

    readonly property string lockDetail: {
        const m = messengerService
        if (!isFriend)
            return knowsName ? qsTr("%1 is no longer on your friends list.").arg(Bidi.isolate(name)) : ""
        switch (m.sendLock) {
        case "muted": {
            const until = m.mutedUntil
            let text = until instanceof Date && !isNaN(until.getTime())
                    ? qsTr("You are muted in chat until %1.").arg(formatUntil(until))
                    : qsTr("You are muted in chat.")
            if (m.mutedReason !== "")
                text += " " + qsTr("Reason: %1").arg(m.mutedReason)
            return text
        }
        case "too_many_devices":
            return qsTr("You use the chat on too many computers. Remove one under Settings → Chat devices.")
        case "unreachable":
            if (m.setupError === "device_removed")
                return qsTr("This computer was removed from your chat devices. The chat works here again after the launcher starts anew.")
            // Only a server that did not answer is retried by itself; a
            // failure on this computer needs something else.
            if (m.setupError === "server" || m.setupError === "offline")
                return qsTr("The chat server did not answer. The launcher tries again by itself.")
            return qsTr("The chat could not be set up on this computer.")
        case "":
            if (m.peerReady === 0)
                return qsTr("%1 has not opened the chat yet. You can write once they have.").arg(Bidi.isolate(name))
        }
        return ""
    }

    // Children the other parts of the view and the tests reach by name.
    readonly property ListView history: historyArea.list
    readonly property TextArea draft: composer.draft
    readonly property alias e2eInfo: e2eInfo
    readonly property alias ageBox: ageGate.ageBox
    readonly property alias messageMenu: messageMenu
    readonly property alias reportDialog: reportDialog
    readonly property alias clipboardHelper: clipboardHelper
    readonly property alias format: chatFormat

    function reload() {
        info = friendsService.friendInfo(userId)
        if (info.found === true)
            lastName = info.username
    }

    function showFlash(text, isError) {
        flash = text
        flashIsError = isError
        flashTimer.restart()
    }

    function markReadIfVisible() {
        if (userId > 0 && visible && windowActive)
            messengerService.markRead()
    }

    function styleLinks(html, onAccent) {
        return chatFormat.styleLinks(html, onAccent)
    }

    function formatUntil(d) {
        return chatFormat.formatUntil(d)
    }

    function formatDay(d) {
        return chatFormat.formatDay(d)
    }

    function submit() {
        if (!canWrite || draft.text.trim() === "")
            return
        if (messengerService.send(draft.text, linkMarker)) {
            draft.text = ""
            // The own message is shown where it lands, however far up the
            // user had scrolled.
            historyArea.scrollToEnd()
        }
    }

    // A chat that opens takes the keyboard: the text field, or while the
    // user cannot write there the view itself, so that no key goes on to
    // what had the focus before (a button of the list this view replaced).
    function takeFocus() {
        if (userId <= 0)
            return
        if (draft.enabled)
            draft.forceActiveFocus(Qt.OtherFocusReason)
        else
            view.forceActiveFocus(Qt.OtherFocusReason)
    }

    function copyText(text) {
        clipboardHelper.text = text
        clipboardHelper.selectAll()
        clipboardHelper.copy()
        clipboardHelper.text = ""
    }

    color: Theme.background

    onUserIdChanged: {
        lastName = ""
        flash = ""
        reload()
        draft.text = ""
        markReadIfVisible()
        historyArea.scrollToEnd()
    }
    onVisibleChanged: markReadIfVisible()
    onWindowActiveChanged: markReadIfVisible()
    // The field opens for writing while the view holds the keyboard.
    onCanWriteChanged: if (canWrite && Window.activeFocusItem === view) draft.forceActiveFocus(Qt.OtherFocusReason)
    Component.onCompleted: {
        reload()
        // Built for a chat that was just chosen (the panel opens with it).
        takeFocus()
    }

    ChatFormat {
        id: chatFormat
    }

    Timer {
        id: flashTimer
        interval: 8000
        onTriggered: view.flash = ""
    }

    Connections {
        target: friendsService
        function onPresenceChanged() { view.reload() }
    }

    Connections {
        target: friendsService.friendsModel
        function onCountChanged() { view.reload() }
    }

    Connections {
        target: messengerService
        function onChatRequested(userId) { view.takeFocus() }
        function onSendRejected(code) {
            switch (code) {
            case "blocked":
                view.showFlash(qsTr("Not sent: the message contains a blocked word. Repeated attempts mute you automatically."), true)
                break
            case "too_long":
                view.showFlash(qsTr("Not sent: too long."), true)
                break
            case "muted":
                view.showFlash(qsTr("Not sent: you are muted."), true)
                break
            case "device_removed":
                view.showFlash(qsTr("Not sent: this computer was removed from your chat devices."), true)
                break
            default:
                view.showFlash(qsTr("Not sent: the chat is not available right now."), true)
            }
        }
        function onReportFinished(ok, verified, code) {
            if (ok && verified)
                view.showFlash(qsTr("Reported. The moderators can verify that this message was sent exactly like this."), false)
            else if (ok)
                view.showFlash(qsTr("Reported. Thank you."), false)
            else if (code === "report_mismatch")
                view.showFlash(qsTr("Could not report: the message does not match the original."), true)
            else
                view.showFlash(qsTr("Could not report right now. Please try again later."), true)
        }
        // The service counts a message as unread only after the list has
        // shown it, so the count change alone comes too early to clear it.
        function onMessageArrived(peerUserId) {
            if (peerUserId === view.userId)
                view.markReadIfVisible()
        }
        function onAgeConfirmFailed(code) {
            if (code === "age_blocked")
                view.showFlash(qsTr("The chat is locked for your account. Please contact support."), true)
            else
                view.showFlash(qsTr("Could not save that right now. Please try again."), true)
        }
    }

    Connections {
        target: messengerService.messages
        function onCountChanged() {
            view.markReadIfVisible()
            if (historyArea.followsEnd || view.history.atYEnd || view.history.count < 3)
                historyArea.scrollToEnd()
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ChatHeader {
            Layout.fillWidth: true
            messenger: messengerService
            info: view.info
            name: view.name
            isFriend: view.isFriend
            presenceLive: friendsService.presenceLive
            onBackClicked: messengerService.closeChat()
            onLockClicked: e2eInfo.open()
        }

        ChatAgeGate {
            id: ageGate
            objectName: "ageGate"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: messengerService.loaded && messengerService.enabled
                     && !messengerService.ageConfirmed
            messenger: messengerService
            linkGate: safeUrl
        }

        ChatHistory {
            id: historyArea
            objectName: "historyArea"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: !ageGate.visible
            messenger: messengerService
            format: chatFormat
            peerName: view.name
            knowsName: view.knowsName
            onMenuRequested: (id, text, reportable, failed) => {
                messageMenu.messageId = id
                messageMenu.body = text
                messageMenu.reportable = reportable
                messageMenu.failed = failed
                messageMenu.popup()
            }
        }

        ChatComposer {
            id: composer
            Layout.fillWidth: true
            messenger: messengerService
            canWrite: view.canWrite
            lockText: view.lockText
            lockDetail: view.lockDetail
            check: view.check
            flash: view.flash
            flashIsError: view.flashIsError
            onSubmitRequested: view.submit()
        }
    }

    ChatMessageMenu {
        id: messageMenu
        objectName: "messageMenu"
        messenger: messengerService
        onCopyRequested: (text) => view.copyText(text)
        onReportRequested: (id) => {
            reportDialog.messageId = id
            reportDialog.open()
        }
    }

    // Hands one message of the peer to the moderators.
    ReportDialog {
        id: reportDialog
        objectName: "reportDialog"

        property string messageId: ""

        title: qsTr("Report message")
        intro: qsTr("The message is sent to the moderators so they can read it - otherwise it stays end-to-end encrypted. Only report what breaks the rules.")
        reasons: [
            { key: "harassment", label: qsTr("Harassment or insults") },
            { key: "hate", label: qsTr("Hate speech") },
            { key: "sexual", label: qsTr("Sexual content") },
            { key: "threat", label: qsTr("Threat") },
            { key: "spam", label: qsTr("Spam or scam") },
            { key: "other", label: qsTr("Something else") }
        ]
        notePlaceholder: qsTr("Anything the moderators should know? (optional)")
        onReportConfirmed: (reason, note) => messengerService.report(messageId, reason, note)
    }

    ConfirmDialog {
        id: e2eInfo
        objectName: "e2eInfo"
        title: qsTr("End-to-end encrypted")
        confirmText: qsTr("Got it")
        text: qsTr("Every message is encrypted on your computer for each device of the recipient and for your own other devices. The server only passes on encrypted copies and deletes them once they are picked up, after %n day(s) at the latest. Your chat history stays only in the launcher on your computer, and read messages only for %1. It is locked with a key only the server has: if you sign out or remove this computer from your chat devices, the history on it can no longer be read. If you report a message, you send it to the moderators yourself.", "", messengerService.retentionDays)
              .arg(chatFormat.historyPhrase(messengerService.historyHours))
    }

    // Puts text on the clipboard of the window the view stands in.
    TextEdit {
        id: clipboardHelper
        visible: false
        textFormat: TextEdit.PlainText
    }
}

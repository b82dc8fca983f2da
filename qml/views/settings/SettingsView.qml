import QtQuick
import QtQuick.Layouts
import QuarnsLauncher

// The content of the settings window: one scrolling column of section cards
// (General, Display, Startup & tray, Chat devices, Account, About). The
// window builds it at every opening and drops it at closing, so it always
// starts from the services' current values. It keeps no copy of a setting:
// every control shows a service property and writes it on the user's action
// only. It also holds the state of the in-place nickname editor.
Rectangle {
    id: root

    property bool nicknameEditing: false
    // The refusal of the last name change, shown until cleared.
    property string nicknameError: ""
    // A name change sent from the editor has not been answered yet; a second
    // Accept would send a second request whose answer could overtake the
    // first.
    property bool nicknameSending: false

    // The services; the messenger is optional, and tests may leave others out.
    readonly property var config: typeof appConfig !== "undefined" ? appConfig : null
    readonly property var language: typeof localization !== "undefined" ? localization : null
    readonly property var startup: typeof autostart !== "undefined" ? autostart : null
    readonly property var updater: typeof autoUpdater !== "undefined" ? autoUpdater : null
    readonly property var auth: typeof authService !== "undefined" ? authService : null
    readonly property var session: typeof sessionManager !== "undefined" ? sessionManager : null
    readonly property var messenger: typeof messengerService !== "undefined" ? messengerService : null

    function editNickname() {
        nicknameError = ""
        accountCard.setFieldText(session ? session.username : "")
        nicknameEditing = true
        accountCard.focusField()
    }

    // Leaves the typed text as it is and withdraws nothing already sent.
    function cancelNicknameEdit() {
        nicknameEditing = false
        nicknameError = ""
    }

    function sendNickname(nickname) {
        if (nicknameSending || !auth)
            return
        nicknameSending = true
        auth.updateNickname(nickname)
    }

    color: Theme.background

    // Whatever takes the keyboard focus is scrolled into sight.
    readonly property Item focusedItem: Window.activeFocusItem
    onFocusedItemChanged: scroller.reveal(focusedItem)

    // The autostart entry may have been changed outside since the last look.
    Component.onCompleted: if (startup) startup.refresh()

    // Every nickname answer counts, whichever part of the interface asked.
    Connections {
        target: root.auth
        function onNicknameUpdated(nickname) {
            root.nicknameSending = false
            root.nicknameError = ""
            root.nicknameEditing = false
        }
        function onNicknameUpdateFailed(error) {
            root.nicknameSending = false
            root.nicknameError = error
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: Theme.spacingLarge
        spacing: Theme.spacingLarge

        Text {
            textFormat: Text.PlainText
            text: qsTr("Settings")
            font.pixelSize: Theme.fontSizeTitle
            font.bold: true
            color: Theme.textPrimary
        }

        // A change that could not be written holds only until the launcher
        // closes, so the page says so, and why, until a save goes through.
        Rectangle {
            objectName: "saveErrorNotice"
            Layout.fillWidth: true
            visible: root.config !== null && root.config.saveError !== ""
            implicitHeight: saveErrorText.implicitHeight + 2 * Theme.spacing
            radius: Theme.borderRadiusSmall
            color: Theme.surface
            border.color: Theme.error

            Text {
                id: saveErrorText
                objectName: "saveErrorText"
                anchors.fill: parent
                anchors.margins: Theme.spacing
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.fontSizeNormal
                color: Theme.error
                text: root.config && root.config.saveError !== ""
                      ? qsTr("Settings could not be saved (%1). They apply until the launcher closes; the next change tries again.").arg(root.config.saveError)
                      : ""
            }
        }

        // The launcher in the user's other session holds the settings (its
        // save takes long): this one's changes apply and are saved once it
        // lets go.
        Text {
            objectName: "saveWaitingText"
            Layout.fillWidth: true
            visible: root.config !== null && root.config.saveWaiting && root.config.saveError === ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.fontSizeNormal
            color: Theme.textSecondary
            text: qsTr("Saving waits for the launcher in your other session; your changes apply now.")
        }

        SignInSaveNotice {
            objectName: "signInSaveNotice"
            Layout.fillWidth: true
            signInError: root.auth ? root.auth.signInSaveError : ""
            trustError: root.auth ? root.auth.trustSaveError : ""
        }

        Flickable {
            id: scroller
            objectName: "settingsScroll"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: width
            contentHeight: settingsColumn.height
            flickableDirection: Flickable.VerticalFlick
            boundsBehavior: Flickable.StopAtBounds

            function reveal(target) {
                let inside = target
                while (inside && inside !== scroller.contentItem)
                    inside = inside.parent
                if (!inside || !target.visible)
                    return
                const top = target.mapToItem(scroller.contentItem, 0, 0).y
                const bottom = top + target.height
                const margin = Theme.spacing
                if (top - margin < contentY)
                    contentY = Math.max(0, top - margin)
                else if (bottom + margin > contentY + height)
                    contentY = Math.min(Math.max(0, contentHeight - height),
                                        bottom + margin - height)
            }

            Column {
                id: settingsColumn
                objectName: "settingsColumn"
                width: scroller.width
                spacing: Theme.spacingLarge

                GeneralCard {
                    objectName: "generalCard"
                    config: root.config
                }

                DisplayCard {
                    objectName: "displayCard"
                    config: root.config
                    localization: root.language
                }

                StartupCard {
                    objectName: "startupCard"
                    config: root.config
                    autostart: root.startup
                }

                // Built only where the messenger exists; the card itself
                // decides whether it shows.
                Loader {
                    objectName: "chatDevicesLoader"
                    width: settingsColumn.width
                    active: root.messenger !== null && root.session !== null
                    visible: status === Loader.Ready && item.shown
                    sourceComponent: ChatDevicesCard {
                        messenger: root.messenger
                        session: root.session
                    }
                }

                AccountCard {
                    id: accountCard
                    objectName: "accountCard"
                    visible: root.session !== null && root.session.isLoggedIn
                    session: root.session
                    editing: root.nicknameEditing
                    error: root.nicknameError
                    sending: root.nicknameSending
                    onChangeRequested: root.editNickname()
                    onAcceptRequested: (nickname) => root.sendNickname(nickname)
                    onCancelRequested: root.cancelNicknameEdit()
                }

                AboutCard {
                    objectName: "aboutCard"
                    config: root.config
                    updater: root.updater
                }
            }
        }
    }
}

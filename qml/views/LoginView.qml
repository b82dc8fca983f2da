import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QuarnsLauncher

// The sign-in page: e-mail and password, the "Stay signed in" choice, the
// notice and error lines, and on the same card the confirmation step that the
// server may ask for after the password. At start it also stands in while a
// stored sign-in is restored: the form is there, but nothing can be sent
// until the service has answered.
Rectangle {
    id: view

    // Shown under the form in the success colour while not empty. The host
    // binds it; the view never writes it, so the binding survives a failed
    // sign-in and a later notice still arrives.
    property string noticeMessage: ""

    property bool loading: false
    property string errorMessage: ""
    property bool restoring: authService.hasStoredSession()

    // The confirmation step: "email", any other method ("totp"), or empty
    // while the sign-in form shows.
    property string challenge: ""
    property string emailHint: ""
    property string codeError: ""

    // A failed sign-in hides the notice shown at that moment; a notice handed
    // over later (a new registration) shows again.
    property bool noticeDismissed: false

    readonly property string forgotPasswordUrl: "https://account.quarns.net/passwort-vergessen"

    signal loginSuccessful()
    signal registerRequested()

    color: Theme.background

    // The item of this view that last had the keyboard focus: the page
    // shown again (back from the registration) gives it the focus back.
    property Item lastFocusedItem: null
    readonly property Item windowFocusItem: Window.activeFocusItem

    onNoticeMessageChanged: noticeDismissed = false
    onWindowFocusItemChanged: {
        let inside = windowFocusItem
        while (inside && inside !== keyScope)
            inside = inside.parent
        if (inside && windowFocusItem !== keyScope)
            lastFocusedItem = windowFocusItem
        flick.reveal(windowFocusItem)
    }
    // A page stack gives the page itself the focus; the keys belong to its
    // fields and links.
    onActiveFocusChanged: if (activeFocus) focusInside()
    StackView.onActivated: focusInside()

    function focusInside() {
        // A hidden page gets the focus when it is shown.
        if (!visible)
            return
        const usable = lastFocusedItem && lastFocusedItem.visible && lastFocusedItem.enabled
        const target = usable ? lastFocusedItem : challenge !== "" ? codeField : emailField
        target.forceActiveFocus()
    }

    function signIn() {
        if (!loginButton.enabled)
            return
        loading = true
        errorMessage = ""
        authService.login(emailField.text, passwordField.text, rememberBox.checked)
    }

    function confirmCode() {
        if (!confirmButton.enabled)
            return
        loading = true
        codeError = ""
        authService.verifyLogin(codeField.text, trustBox.checked)
    }

    // Leaves the confirmation step for the sign-in form.
    function back() {
        authService.cancelChallenge()
        challenge = ""
        codeError = ""
        loading = false
        passwordField.text = ""
        passwordField.forceActiveFocus()
    }

    function isActivationKey(event) {
        return event.key === Qt.Key_Return || event.key === Qt.Key_Enter
               || event.key === Qt.Key_Space
    }

    function isReturnKey(event) {
        return event.key === Qt.Key_Return || event.key === Qt.Key_Enter
    }

    Connections {
        target: authService

        function onLoginSuccess(username, friendId) {
            view.loading = false
            view.restoring = false
            view.loginSuccessful()
        }

        function onLoginFailed(error) {
            view.loading = false
            view.restoring = false
            view.challenge = ""
            view.errorMessage = error
            view.noticeDismissed = true
        }

        function onSessionRestoreFailed(reason) {
            view.restoring = false
            view.errorMessage = reason
        }

        function onRegisterSuccess() {
            // The host hands the account-created notice over next, perhaps
            // the same text as before.
            view.noticeDismissed = false
        }

        function onLoginChallenge(method, emailHint, message) {
            view.loading = false
            view.errorMessage = ""
            view.codeError = ""
            view.emailHint = emailHint
            view.challenge = method
            codeField.text = ""
            codeField.forceActiveFocus()
        }

        function onVerifyFailed(error, retry) {
            view.loading = false
            if (retry) {
                view.codeError = error
                codeField.selectAll()
                codeField.forceActiveFocus()
                return
            }
            view.challenge = ""
            view.errorMessage = error
            passwordField.text = ""
            passwordField.forceActiveFocus()
        }
    }

    // Keeps the keyboard focus inside the view; the focused field or link
    // gets it back whenever the page becomes the current one again.
    FocusScope {
        id: keyScope
        objectName: "keyScope"
        anchors.fill: parent
        focus: true

        // A page lower than the card (a small screen, the update banner, long
        // messages) scrolls, so no part of the card is out of reach.
        Flickable {
            id: flick
            objectName: "flick"
            anchors.fill: parent
            contentWidth: width
            contentHeight: Math.max(height, card.height + 2 * Theme.spacingLarge)
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            interactive: contentHeight > height

            // Brings an item of the card into sight; others are left alone.
            function reveal(item) {
                let inside = item
                while (inside && inside !== flick.contentItem)
                    inside = inside.parent
                if (!inside || !item.visible)
                    return
                const top = item.mapToItem(flick.contentItem, 0, 0).y
                const bottom = top + item.height
                const margin = Theme.spacing
                if (top - margin < contentY)
                    contentY = Math.max(0, top - margin)
                else if (bottom + margin > contentY + height)
                    contentY = Math.min(Math.max(0, contentHeight - height), bottom + margin - height)
            }

            Rectangle {
                id: card
                objectName: "card"
                width: 400
                height: Math.max(480, loginColumn.implicitHeight + 4 * Theme.spacingLarge)
                anchors.centerIn: parent
                radius: Theme.borderRadius
                color: Theme.surface

                ColumnLayout {
                    id: loginColumn
                    objectName: "loginColumn"
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.margins: 2 * Theme.spacingLarge
                    spacing: Theme.spacingLarge
                    visible: view.challenge === ""

                    Image {
                        Layout.alignment: Qt.AlignHCenter
                        source: "qrc:/branding/logo-256.png"
                        sourceSize.width: 104
                        sourceSize.height: 104
                        smooth: true
                        mipmap: true
                    }

                    Text {
                        Layout.fillWidth: true
                        Layout.topMargin: -Theme.spacingSmall
                        text: "Rovuvur Ozideduz"
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.fontSizeLarge
                        font.bold: true
                        color: Theme.textPrimary
                        horizontalAlignment: Text.AlignHCenter
                    }

                    Item {
                        Layout.preferredHeight: Theme.spacing
                    }

                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: Theme.spacingSmall

                        Text {
                            text: qsTr("Email")
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.fontSizeSmall
                            color: Theme.textSecondary
                        }

                        Rectangle {
                            Layout.fillWidth: true
                            Layout.preferredHeight: 40
                            radius: Theme.borderRadiusSmall
                            color: Theme.backgroundDark
                            border.width: emailField.activeFocus ? 1 : 0
                            border.color: Theme.accent

                            TextInput {
                                id: emailField
                                objectName: "emailField"
                                anchors.fill: parent
                                leftPadding: Theme.spacing
                                rightPadding: Theme.spacing
                                verticalAlignment: TextInput.AlignVCenter
                                clip: true
                                focus: true
                                activeFocusOnTab: true
                                selectByMouse: true
                                font.pixelSize: Theme.fontSizeNormal
                                color: Theme.textPrimary
                                selectionColor: Theme.accent
                                selectedTextColor: Theme.onAccent
                                inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
                                KeyNavigation.tab: passwordField
                                KeyNavigation.backtab: registerLink
                                Keys.onPressed: (event) => {
                                    if (view.isReturnKey(event)) {
                                        event.accepted = true
                                        passwordField.forceActiveFocus()
                                    }
                                }
                            }
                        }
                    }

                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: Theme.spacingSmall

                        Text {
                            text: qsTr("Password")
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.fontSizeSmall
                            color: Theme.textSecondary
                        }

                        Rectangle {
                            Layout.fillWidth: true
                            Layout.preferredHeight: 40
                            radius: Theme.borderRadiusSmall
                            color: Theme.backgroundDark
                            border.width: passwordField.activeFocus ? 1 : 0
                            border.color: Theme.accent

                            TextInput {
                                id: passwordField
                                objectName: "passwordField"
                                anchors.fill: parent
                                leftPadding: Theme.spacing
                                rightPadding: Theme.spacing
                                verticalAlignment: TextInput.AlignVCenter
                                clip: true
                                activeFocusOnTab: true
                                selectByMouse: true
                                echoMode: TextInput.Password
                                font.pixelSize: Theme.fontSizeNormal
                                color: Theme.textPrimary
                                selectionColor: Theme.accent
                                selectedTextColor: Theme.onAccent
                                KeyNavigation.tab: forgotLink
                                KeyNavigation.backtab: emailField
                                Keys.onPressed: (event) => {
                                    if (view.isReturnKey(event)) {
                                        event.accepted = true
                                        view.signIn()
                                    }
                                }
                            }
                        }

                        Text {
                            id: forgotLink
                            objectName: "forgotLink"
                            Layout.alignment: Qt.AlignRight
                            text: qsTr("Forgot your password?")
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.fontSizeSmall
                            font.underline: forgotArea.containsMouse || activeFocus
                            color: forgotArea.containsMouse ? Theme.accentHover : Theme.accent
                            activeFocusOnTab: true
                            KeyNavigation.tab: rememberRow
                            KeyNavigation.backtab: passwordField
                            Keys.onPressed: (event) => {
                                if (view.isActivationKey(event)) {
                                    event.accepted = true
                                    Qt.openUrlExternally(view.forgotPasswordUrl)
                                }
                            }

                            Accessible.role: Accessible.Link
                            Accessible.name: text
                            Accessible.onPressAction: Qt.openUrlExternally(view.forgotPasswordUrl)

                            MouseArea {
                                id: forgotArea
                                objectName: "forgotArea"
                                anchors.fill: parent
                                anchors.margins: -4
                                hoverEnabled: true
                                cursorShape: Qt.PointingHandCursor
                                onClicked: Qt.openUrlExternally(view.forgotPasswordUrl)
                            }
                        }
                    }

                    // A plain item rather than a layout row, so the pointer area
                    // covers the whole width without an empty cell.
                    Item {
                        id: rememberRow
                        objectName: "rememberRow"
                        Layout.fillWidth: true
                        Layout.preferredHeight: 22
                        visible: authService.canStoreSession()
                        activeFocusOnTab: true
                        KeyNavigation.tab: loginButton
                        KeyNavigation.backtab: forgotLink
                        Keys.onPressed: (event) => {
                            if (view.isActivationKey(event)) {
                                event.accepted = true
                                rememberBox.checked = !rememberBox.checked
                            }
                        }

                        Accessible.role: Accessible.CheckBox
                        Accessible.name: rememberLabel.text
                        Accessible.checkable: true
                        Accessible.checked: rememberBox.checked
                        Accessible.onToggleAction: rememberBox.checked = !rememberBox.checked
                        Accessible.onPressAction: rememberBox.checked = !rememberBox.checked

                        Row {
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: Theme.spacingSmall

                            Rectangle {
                                id: rememberBox
                                objectName: "rememberBox"
                                property bool checked: authService.hasStoredSession()
                                anchors.verticalCenter: parent.verticalCenter
                                width: 18
                                height: 18
                                radius: Theme.borderRadiusSmall
                                color: checked ? Theme.accent : Theme.backgroundDark
                                border.width: rememberRow.activeFocus ? 2 : 1
                                border.color: rememberRow.activeFocus ? Theme.accentHover
                                                                      : checked ? Theme.accent
                                                                                : Theme.surfaceLight

                                Text {
                                    anchors.centerIn: parent
                                    visible: rememberBox.checked
                                    text: "✓"
                                    textFormat: Text.PlainText
                                    font.pixelSize: 12
                                    font.bold: true
                                    color: Theme.textPrimary
                                }
                            }

                            Text {
                                id: rememberLabel
                                anchors.verticalCenter: parent.verticalCenter
                                text: qsTr("Stay signed in")
                                textFormat: Text.PlainText
                                font.pixelSize: Theme.fontSizeSmall
                                color: Theme.textSecondary
                            }
                        }

                        MouseArea {
                            anchors.fill: parent
                            cursorShape: Qt.PointingHandCursor
                            onClicked: rememberBox.checked = !rememberBox.checked
                        }
                    }

                    Text {
                        id: rememberHint
                        objectName: "rememberHint"
                        Layout.fillWidth: true
                        visible: authService.canStoreSession() && rememberBox.checked
                        text: qsTr("Only a temporary session is stored, never your password.")
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.fontSizeSmall - 1
                        color: Theme.textMuted
                    }

                    Text {
                        id: noticeLine
                        objectName: "noticeLine"
                        Layout.fillWidth: true
                        visible: view.noticeMessage !== "" && !view.noticeDismissed
                        text: view.noticeMessage
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.fontSizeSmall
                        color: Theme.success
                    }

                    Text {
                        id: errorLine
                        objectName: "errorLine"
                        Layout.fillWidth: true
                        visible: view.errorMessage !== ""
                        text: view.errorMessage
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        horizontalAlignment: Text.AlignHCenter
                        font.pixelSize: Theme.fontSizeSmall
                        color: Theme.error
                    }

                    CustomButton {
                        id: loginButton
                        objectName: "loginButton"
                        Layout.fillWidth: true
                        text: view.restoring ? qsTr("Restoring your session …")
                                             : view.loading ? qsTr("Signing in …") : qsTr("Sign in")
                        enabled: !view.loading && !view.restoring && emailField.text.length > 0
                                 && passwordField.text.length > 0
                        KeyNavigation.tab: registerLink
                        KeyNavigation.backtab: rememberRow
                        onClicked: view.signIn()
                    }

                    Text {
                        id: registerLink
                        objectName: "registerLink"
                        Layout.alignment: Qt.AlignHCenter
                        text: qsTr("Don't have an account yet? Register now")
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.fontSizeSmall
                        font.underline: activeFocus
                        color: Theme.accent
                        activeFocusOnTab: true
                        KeyNavigation.tab: emailField
                        KeyNavigation.backtab: loginButton
                        Keys.onPressed: (event) => {
                            if (view.isActivationKey(event)) {
                                event.accepted = true
                                view.registerRequested()
                            }
                        }

                        Accessible.role: Accessible.Link
                        Accessible.name: text
                        Accessible.onPressAction: view.registerRequested()

                        MouseArea {
                            anchors.fill: parent
                            cursorShape: Qt.PointingHandCursor
                            onClicked: view.registerRequested()
                        }
                    }
                }

                ColumnLayout {
                    id: codeColumn
                    objectName: "codeColumn"
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.margins: 2 * Theme.spacingLarge
                    spacing: Theme.spacingLarge
                    visible: view.challenge !== ""

                    Image {
                        Layout.alignment: Qt.AlignHCenter
                        // Decoded when this step shows, not at start.
                        source: view.challenge !== "" ? "qrc:/branding/logo-256.png" : ""
                        sourceSize.width: 72
                        sourceSize.height: 72
                        smooth: true
                        mipmap: true
                    }

                    Text {
                        Layout.fillWidth: true
                        text: qsTr("Confirm sign-in")
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.fontSizeLarge
                        font.bold: true
                        color: Theme.textPrimary
                        horizontalAlignment: Text.AlignHCenter
                    }

                    Text {
                        id: codeExplanation
                        objectName: "codeExplanation"
                        Layout.fillWidth: true
                        text: view.challenge === "email"
                              ? qsTr("You're signing in on this computer for the first time. We've sent a 6-digit code to %1.").arg(view.emailHint)
                              : qsTr("Enter the code from your authenticator app. No phone handy? A recovery code works too.")
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        horizontalAlignment: Text.AlignHCenter
                        font.pixelSize: Theme.fontSizeNormal
                        color: Theme.textSecondary
                    }

                    Rectangle {
                        Layout.fillWidth: true
                        Layout.preferredHeight: 48
                        radius: Theme.borderRadiusSmall
                        color: Theme.backgroundDark
                        border.width: codeField.activeFocus ? 1 : 0
                        border.color: Theme.accent

                        TextInput {
                            id: codeField
                            objectName: "codeField"
                            anchors.fill: parent
                            leftPadding: Theme.spacing
                            rightPadding: Theme.spacing
                            horizontalAlignment: TextInput.AlignHCenter
                            verticalAlignment: TextInput.AlignVCenter
                            clip: true
                            activeFocusOnTab: true
                            selectByMouse: true
                            maximumLength: view.challenge === "email" ? 6 : 11
                            inputMethodHints: view.challenge === "email" ? Qt.ImhDigitsOnly : Qt.ImhNone
                            font.pixelSize: 22
                            font.letterSpacing: 4
                            color: Theme.textPrimary
                            selectionColor: Theme.accent
                            selectedTextColor: Theme.onAccent
                            KeyNavigation.tab: trustRow
                            KeyNavigation.backtab: backLink
                            Keys.onPressed: (event) => {
                                if (view.isReturnKey(event)) {
                                    event.accepted = true
                                    view.confirmCode()
                                }
                            }
                        }
                    }

                    Item {
                        id: trustRow
                        objectName: "trustRow"
                        Layout.fillWidth: true
                        Layout.preferredHeight: 22
                        activeFocusOnTab: true
                        KeyNavigation.tab: confirmButton
                        KeyNavigation.backtab: codeField
                        Keys.onPressed: (event) => {
                            if (view.isActivationKey(event)) {
                                event.accepted = true
                                trustBox.checked = !trustBox.checked
                            }
                        }

                        Accessible.role: Accessible.CheckBox
                        Accessible.name: trustLabel.text
                        Accessible.checkable: true
                        Accessible.checked: trustBox.checked
                        Accessible.onToggleAction: trustBox.checked = !trustBox.checked
                        Accessible.onPressAction: trustBox.checked = !trustBox.checked

                        Row {
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: Theme.spacingSmall

                            Rectangle {
                                id: trustBox
                                objectName: "trustBox"
                                property bool checked: true
                                anchors.verticalCenter: parent.verticalCenter
                                width: 18
                                height: 18
                                radius: Theme.borderRadiusSmall
                                color: checked ? Theme.accent : Theme.backgroundDark
                                border.width: trustRow.activeFocus ? 2 : 1
                                border.color: trustRow.activeFocus ? Theme.accentHover
                                                                   : checked ? Theme.accent
                                                                             : Theme.surfaceLight

                                Text {
                                    anchors.centerIn: parent
                                    visible: trustBox.checked
                                    text: "✓"
                                    textFormat: Text.PlainText
                                    font.pixelSize: 12
                                    font.bold: true
                                    color: Theme.textPrimary
                                }
                            }

                            Text {
                                id: trustLabel
                                anchors.verticalCenter: parent.verticalCenter
                                text: qsTr("Trust this computer")
                                textFormat: Text.PlainText
                                font.pixelSize: Theme.fontSizeSmall
                                color: Theme.textSecondary
                            }
                        }

                        MouseArea {
                            anchors.fill: parent
                            cursorShape: Qt.PointingHandCursor
                            onClicked: trustBox.checked = !trustBox.checked
                        }
                    }

                    Text {
                        id: trustHint
                        objectName: "trustHint"
                        Layout.fillWidth: true
                        visible: trustBox.checked
                        text: qsTr("Next time your password alone will be enough. Don't use this on shared computers.")
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.fontSizeSmall - 1
                        color: Theme.textMuted
                    }

                    Text {
                        id: codeErrorLine
                        objectName: "codeErrorLine"
                        Layout.fillWidth: true
                        visible: view.codeError !== ""
                        text: view.codeError
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        horizontalAlignment: Text.AlignHCenter
                        font.pixelSize: Theme.fontSizeSmall
                        color: Theme.error
                    }

                    CustomButton {
                        id: confirmButton
                        objectName: "confirmButton"
                        Layout.fillWidth: true
                        text: view.loading ? qsTr("Verifying …") : qsTr("Confirm")
                        enabled: !view.loading && codeField.text.trim().length >= 6
                        KeyNavigation.tab: backLink
                        KeyNavigation.backtab: trustRow
                        onClicked: view.confirmCode()
                    }

                    Text {
                        id: backLink
                        objectName: "backLink"
                        Layout.alignment: Qt.AlignHCenter
                        text: qsTr("Cancel and go back")
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.fontSizeSmall
                        font.underline: activeFocus
                        color: Theme.accent
                        activeFocusOnTab: true
                        KeyNavigation.tab: codeField
                        KeyNavigation.backtab: confirmButton
                        Keys.onPressed: (event) => {
                            if (view.isActivationKey(event)) {
                                event.accepted = true
                                view.back()
                            }
                        }

                        Accessible.role: Accessible.Link
                        Accessible.name: text
                        Accessible.onPressAction: view.back()

                        MouseArea {
                            anchors.fill: parent
                            cursorShape: Qt.PointingHandCursor
                            onClicked: view.back()
                        }
                    }
                }
            }
        }
    }
}

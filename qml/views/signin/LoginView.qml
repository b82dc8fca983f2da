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
    // A stored sign-in found at start is being restored; the service owns
    // this state, the view only shows it.
    readonly property bool restoring: authService.restoring

    // The confirmation step: "email", any other method ("totp"), or empty
    // while the sign-in form shows.
    property string challenge: ""
    property string emailHint: ""
    property string codeError: ""

    // A failed sign-in hides the notice shown at that moment; a notice handed
    // over later (a new registration) shows again.
    property bool noticeDismissed: false

    readonly property string forgotPasswordUrl: "https://account.quarns.net/passwort-vergessen"

    // What the form holds; the host keeps them from the last sign-in for
    // the page it shows after the server ended that session.
    readonly property alias email: emailField.text
    readonly property alias staySignedIn: rememberRow.checked

    signal loginSuccessful()
    signal registerRequested()

    color: Theme.background

    // The item of this view that last had the keyboard focus: the page
    // shown again (back from the registration) gives it the focus back.
    property Item lastFocusedItem: null
    readonly property Item windowFocusItem: Window.activeFocusItem

    onNoticeMessageChanged: noticeDismissed = false
    onChallengeChanged: {
        if (challenge !== "" && codeStep.item === null) {
            codeStep.setSource("LoginCodeStep.qml", {
                challenge: challenge,
                emailHint: emailHint,
                codeError: codeError,
                loading: loading
            })
        }
    }
    onWindowFocusItemChanged: {
        let inside = windowFocusItem
        while (inside && inside !== keyScope)
            inside = inside.parent
        if (inside && windowFocusItem !== keyScope)
            lastFocusedItem = windowFocusItem
        keyScope.reveal(windowFocusItem)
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
        const target = usable ? lastFocusedItem
                              : challenge !== "" ? codeStep.item.codeField : emailField
        target.forceActiveFocus()
    }

    function signIn() {
        if (!loginButton.enabled)
            return
        loading = true
        errorMessage = ""
        authService.login(emailField.text, passwordField.text, rememberRow.checked)
    }

    function confirmCode() {
        const step = codeStep.item
        if (!step || !step.confirmButton.enabled)
            return
        loading = true
        codeError = ""
        authService.verifyLogin(step.codeField.text, step.trusted)
    }

    // The form as it was at the last sign-in: the page shown after the
    // server ended that session asks only for the password again.
    function resumeSignIn(email, staySignedIn) {
        emailField.text = email
        rememberRow.checked = staySignedIn
        if (email !== "" && visible)
            passwordField.forceActiveFocus()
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

    function isReturnKey(event) {
        return event.key === Qt.Key_Return || event.key === Qt.Key_Enter
    }

    Connections {
        target: authService

        function onLoginSuccess(username, friendId) {
            view.loading = false
            view.loginSuccessful()
        }

        function onLoginFailed(error) {
            view.loading = false
            view.challenge = ""
            view.errorMessage = error
            view.noticeDismissed = true
        }

        // The stored sign-in's account, so the password alone signs in
        // again; an address typed meanwhile stays.
        function onSessionRestoreFailed(reason) {
            view.errorMessage = reason
            if (emailField.text === "" && authService.accountEmail !== "") {
                emailField.text = authService.accountEmail
                if (view.visible && emailField.activeFocus)
                    passwordField.forceActiveFocus()
            }
        }

        // The server ended the session; this page shows in its place.
        function onSessionEnded() {
            view.loading = false
            view.challenge = ""
            view.errorMessage = qsTr("Your session has ended. Please sign in again.")
        }

        function onRegisterSuccess() {
            // The host hands the account-created notice over next, perhaps
            // the same text as before.
            view.noticeDismissed = false
        }

        function onLoginChallenge(method, emailHint, message) {
            view.loading = false
            // A confirmation without a method could never be answered: the
            // service lets go of it and the form says so.
            if (method === "") {
                authService.cancelChallenge()
                view.challenge = ""
                view.errorMessage = qsTr("The sign-in could not be completed. Please try again.")
                return
            }
            view.errorMessage = ""
            view.codeError = ""
            view.emailHint = emailHint
            view.challenge = method
            codeStep.item.codeField.text = ""
            codeStep.item.codeField.forceActiveFocus()
        }

        function onVerifyFailed(error, retry) {
            view.loading = false
            if (retry) {
                view.codeError = error
                codeStep.item.codeField.selectAll()
                codeStep.item.codeField.forceActiveFocus()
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
    SignInCard {
        id: keyScope
        anchors.fill: parent
        cardWidth: 400
        minimumCardHeight: 480
        bodyHeight: loginColumn.implicitHeight
        centred: true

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
                objectName: "logo"
                Layout.alignment: Qt.AlignHCenter
                // Drawn at its own size where one pixel is one pixel,
                // so that the start decodes it without scaling.
                source: Screen.devicePixelRatio === 1 ? "qrc:/branding/logo-104.png"
                                                      : "qrc:/branding/logo-256.png"
                sourceSize.width: 104
                sourceSize.height: 104
                smooth: true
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

                FormLabel { text: qsTr("Email") }

                FormField {
                    id: emailField
                    objectName: "emailField"
                    focus: true
                    inputHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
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

            ColumnLayout {
                Layout.fillWidth: true
                spacing: Theme.spacingSmall

                FormLabel { text: qsTr("Password") }

                FormField {
                    id: passwordField
                    objectName: "passwordField"
                    secret: true
                    KeyNavigation.tab: forgotLink
                    KeyNavigation.backtab: emailField
                    Keys.onPressed: (event) => {
                        if (view.isReturnKey(event)) {
                            event.accepted = true
                            view.signIn()
                        }
                    }
                }

                LoginLink {
                    id: forgotLink
                    objectName: "forgotLink"
                    Layout.alignment: Qt.AlignRight
                    text: qsTr("Forgot your password?")
                    KeyNavigation.tab: rememberRow
                    KeyNavigation.backtab: passwordField
                    onActivated: safeUrl.openWebLink(view.forgotPasswordUrl)
                }
            }

            LoginCheckRow {
                id: rememberRow
                objectName: "rememberRow"
                boxName: "rememberBox"
                Layout.fillWidth: true
                visible: authService.canStoreSession()
                text: qsTr("Stay signed in")
                checked: authService.hasStoredSession()
                KeyNavigation.tab: loginButton
                KeyNavigation.backtab: forgotLink
            }

            FormHint {
                id: rememberHint
                objectName: "rememberHint"
                visible: authService.canStoreSession() && rememberRow.checked
                text: qsTr("Only a temporary session is stored, never your password.")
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

            LoginLink {
                id: registerLink
                objectName: "registerLink"
                Layout.alignment: Qt.AlignHCenter
                hoverEffect: false
                text: qsTr("Don't have an account yet? Register now")
                KeyNavigation.tab: emailField
                KeyNavigation.backtab: loginButton
                onActivated: view.registerRequested()
            }
        }

        // Built the first time the server asks for a code, then kept;
        // loaded from its file, so that the sign-in page's first frame
        // does not wait for it to be compiled.
        Loader {
            id: codeStep
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 2 * Theme.spacingLarge
            visible: view.challenge !== ""

            // From then on the step follows the view's state.
            onLoaded: {
                item.challenge = Qt.binding(() => view.challenge)
                item.emailHint = Qt.binding(() => view.emailHint)
                item.codeError = Qt.binding(() => view.codeError)
                item.loading = Qt.binding(() => view.loading)
            }
            Connections {
                target: codeStep.item
                function onConfirmRequested() { view.confirmCode() }
                function onBackRequested() { view.back() }
            }
        }
    }
}

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QuarnsLauncher

// Creates an account: e-mail, display name, the friend ID as a name part and
// a four-digit number (checked for availability while the user types), the
// password twice and the consent to the terms. The main window pushes it over
// the sign-in page and takes it away on registered() or cancelled().
Rectangle {
    id: view

    property bool loading: false
    property string errorMessage: ""
    // The availability of the friend ID as it stands in the two fields:
    // empty, "available", "taken", "reserved", "invalid" or "unreachable".
    property string idState: ""

    // The friend ID of the last check this view sent; a reply counts only
    // while the fields still hold exactly these texts.
    property string askedTag: ""
    property string askedNumber: ""
    property bool checkPending: false

    // Asked once: the consent text is built from them.
    readonly property string termsUrl: authService.termsUrl()
    readonly property string privacyUrl: authService.privacyUrl()

    signal registered()
    signal cancelled()

    color: Theme.background

    // A page stack gives the page itself the focus; the keys belong to its
    // inputs and links.
    onActiveFocusChanged: if (activeFocus) keyScope.forceActiveFocus()
    StackView.onActivated: keyScope.forceActiveFocus()

    // Whatever takes the keyboard focus is scrolled into sight.
    readonly property Item focusedItem: Window.activeFocusItem
    onFocusedItemChanged: keyScope.reveal(focusedItem)

    // The number part as a decimal integer; 0 (no friend ID) for anything
    // that is not a plain number, so no unreadable value is ever sent.
    function friendNumber(text) {
        return /^[0-9]+$/.test(text) ? parseInt(text, 10) : 0
    }

    // A number of one to three digits is never asked about; once the typing
    // stops the page says why ("123" is written "0123").
    property bool numberTooShort: false

    // Four digits of the typed number with its leading zeros, for the
    // example of the hint; a number below the range shows the range's start.
    function fourDigits(text) {
        return friendNumber(text) >= 10 ? ("0000" + text).slice(-4) : "0010"
    }

    function friendIdEdited() {
        // A state found for other text must not stand for this one.
        idState = ""
        numberTooShort = false
        checkDelay.restart()
    }

    function checkFriendId() {
        idState = ""
        numberTooShort = numberField.text.length > 0 && numberField.text.length < 4
        if (tagField.text.length < 3 || numberField.text.length !== 4)
            return
        askedTag = tagField.text
        askedNumber = numberField.text
        checkPending = true
        authService.checkFriendId(askedTag, friendNumber(askedNumber))
    }

    function stateOf(available, reason) {
        if (available)
            return "available"
        if (reason === "reserved")
            return "reserved"
        if (reason === "invalid_tag" || reason === "invalid_number")
            return "invalid"
        if (reason === "unreachable")
            return "unreachable"
        return "taken"
    }

    function submit() {
        loading = true
        errorMessage = ""
        authService.registerUser(emailField.text, nameField.text, passwordField.text,
                                 tagField.text, friendNumber(numberField.text), consentRow.checked)
    }

    function openLink(link) {
        safeUrl.openWebLink(link)
    }

    function isActivationKey(event) {
        return event.key === Qt.Key_Return || event.key === Qt.Key_Enter
               || event.key === Qt.Key_Space
    }

    // The consent text with the two addresses put in; the link that has the
    // keyboard focus ("terms" or "privacy") is marked, since links in rich
    // text are underlined already.
    function consentHtml(focusedLink) {
        const escape = (text) => String(text).replace(/&/g, "&amp;").replace(/</g, "&lt;")
                                             .replace(/>/g, "&gt;").replace(/"/g, "&quot;")
        const source = qsTr("I accept the <a href=\"%1\">Terms of Service</a> and have read the <a href=\"%2\">Privacy Policy</a>.")
        return source.replace(/<a href="%([12])">([\s\S]*?)<\/a>/g, (match, index, label) => {
            const link = index === "1" ? "terms" : "privacy"
            const address = escape(index === "1" ? termsUrl : privacyUrl)
            // Rich text ignores linkColor; the colour goes on the label.
            const style = "color:" + Theme.accent + ";"
                          + (link === focusedLink ? "background-color:" + Theme.surfaceLight + ";" : "")
            return "<a href=\"" + address + "\"><span style=\"" + style + "\">" + label + "</span></a>"
        })
    }

    Connections {
        target: authService

        function onFriendIdChecked(friendId, available, reason) {
            // The service passes on the answer to the latest check only; it
            // is this view's when it asked and the text is still the same.
            if (!view.checkPending)
                return
            view.checkPending = false
            if (view.askedTag === tagField.text && view.askedNumber === numberField.text
                    && !checkDelay.running)
                view.idState = view.stateOf(available, reason)
        }

        function onRegisterSuccess() {
            view.loading = false
            view.registered()
        }

        function onRegisterFailed(error) {
            view.loading = false
            view.errorMessage = error
        }
    }

    Timer {
        id: checkDelay
        objectName: "checkDelay"
        interval: 500
        repeat: false
        onTriggered: view.checkFriendId()
    }

    SignInCard {
        id: keyScope
        anchors.fill: parent
        cardWidth: 440
        bodyHeight: column.implicitHeight

        ColumnLayout {
            id: column
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 2 * Theme.spacingLarge
            spacing: Theme.spacing

            Text {
                Layout.fillWidth: true
                Layout.bottomMargin: Theme.spacing
                text: qsTr("Create account")
                textFormat: Text.PlainText
                font.pixelSize: Theme.fontSizeTitle
                font.bold: true
                color: Theme.textPrimary
                horizontalAlignment: Text.AlignHCenter
            }

            FormLabel { text: qsTr("Email") }

            FormField {
                id: emailField
                objectName: "emailField"
                maxLength: 254
                inputHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
            }

            FormLabel { text: qsTr("Display name") }

            FormField {
                id: nameField
                objectName: "nameField"
                maxLength: 30
            }

            FormHint {
                text: qsTr("Can be duplicated with others and can be changed every 48 hours.")
            }

            FormLabel {
                Layout.topMargin: Theme.spacingSmall
                text: qsTr("Friend ID")
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: Theme.spacingSmall

                FormField {
                    id: tagField
                    objectName: "tagField"
                    maxLength: 20
                    onEdited: view.friendIdEdited()
                }

                Text {
                    Layout.alignment: Qt.AlignVCenter
                    text: "#"
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.fontSizeLarge
                    font.bold: true
                    color: Theme.textSecondary
                }

                FormField {
                    id: numberField
                    objectName: "numberField"
                    Layout.fillWidth: false
                    Layout.preferredWidth: 80
                    maxLength: 4
                    // Digits only: an integer validator would also take a
                    // sign ("+123"), which is no part of a friend ID.
                    validator: RegularExpressionValidator { regularExpression: /[0-9]{0,4}/ }
                    inputHints: Qt.ImhDigitsOnly
                    onEdited: view.friendIdEdited()
                }
            }

            Text {
                id: availabilityLine
                objectName: "availabilityLine"
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                font.pixelSize: Theme.fontSizeSmall - 1
                text: {
                    switch (view.idState) {
                    case "available":
                        return qsTr("Available — %1#%2").arg(tagField.text).arg(numberField.text)
                    case "taken":
                        return qsTr("This combination is already taken. Try a different number.")
                    case "reserved":
                        return qsTr("Reserved. Are you the original owner? You can verify your identity — see the help pages for how. Numbers from 0010 upward are free to choose.")
                    case "invalid":
                        return qsTr("Name: 3–20 letters, no digits. Number: 0010 to 9999.")
                    case "unreachable":
                        return qsTr("Could not be checked right now.")
                    }
                    return qsTr("A name made of letters, plus a number from 0010 to 9999. The combination must be unique — changeable every twelve months.")
                }
                color: view.idState === "available" ? Theme.success
                                                    : view.idState === "" ? Theme.textMuted
                                                                          : Theme.warning
            }

            Text {
                objectName: "numberHint"
                Layout.fillWidth: true
                visible: view.numberTooShort
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                font.pixelSize: Theme.fontSizeSmall - 1
                text: qsTr("The number has four digits, e.g. %1.").arg(view.fourDigits(numberField.text))
                color: Theme.warning
            }

            FormLabel {
                Layout.topMargin: Theme.spacingSmall
                text: qsTr("Password")
            }

            FormField {
                id: passwordField
                objectName: "passwordField"
                maxLength: 128
                secret: true
            }

            FormHint {
                text: qsTr("At least 8 characters, with an uppercase letter, a lowercase letter and a digit.")
            }

            FormLabel { text: qsTr("Repeat password") }

            FormField {
                id: password2Field
                objectName: "password2Field"
                maxLength: 128
                secret: true
            }

            Text {
                id: mismatchLine
                objectName: "mismatchLine"
                Layout.fillWidth: true
                visible: password2Field.text !== "" && password2Field.text !== passwordField.text
                text: qsTr("The two passwords do not match.")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.fontSizeSmall
                color: Theme.error
            }

            Text {
                id: errorLine
                objectName: "errorLine"
                Layout.fillWidth: true
                visible: view.errorMessage !== ""
                text: view.errorMessage
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.fontSizeSmall
                color: Theme.error
            }

            ConsentRow {
                id: consentRow
                page: view
                Layout.fillWidth: true
                Layout.topMargin: Theme.spacing
            }

            CustomButton {
                id: registerButton
                objectName: "registerButton"
                Layout.fillWidth: true
                Layout.topMargin: Theme.spacing
                text: view.loading ? qsTr("Creating …") : qsTr("Create account")
                enabled: !view.loading && emailField.text.length > 3
                         && nameField.text.length >= 3 && passwordField.text.length >= 8
                         && password2Field.text === passwordField.text
                         && view.idState === "available" && consentRow.checked
                onClicked: if (enabled) view.submit()
            }

            Text {
                id: backLink
                objectName: "backLink"
                Layout.alignment: Qt.AlignHCenter
                text: qsTr("Back to sign in")
                textFormat: Text.PlainText
                font.pixelSize: Theme.fontSizeSmall
                font.underline: activeFocus
                color: Theme.accent
                activeFocusOnTab: true
                Keys.onPressed: (event) => {
                    if (view.isActivationKey(event)) {
                        event.accepted = true
                        view.cancelled()
                    }
                }

                Accessible.role: Accessible.Link
                Accessible.name: text
                Accessible.onPressAction: view.cancelled()

                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: view.cancelled()
                }
            }
        }
    }
}

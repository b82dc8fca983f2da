import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QuarnsLauncher

// Files a bug report as a help-desk ticket under the signed-in account. A
// signed-out user is sent to the support site's form instead. Opened only
// through openFresh(), so every opening starts empty.
ModalFrame {
    id: dialog

    property string reference: ""
    property string ticketUrl: ""
    property string errorText: ""
    readonly property bool signedIn: sessionManager.isLoggedIn
    readonly property bool done: reference !== ""
    readonly property bool formValid: summaryInput.text.trim().length >= 5
                                      && descriptionInput.text.trim().length >= 20
    property bool attachLog: true
    readonly property bool busy: supportService.busy

    function openFresh() {
        reference = ""
        ticketUrl = ""
        errorText = ""
        summaryInput.text = ""
        descriptionInput.text = ""
        attachLog = true
        open()
    }

    function send() {
        if (!formValid || busy)
            return
        errorText = ""
        supportService.sendBugReport(summaryInput.text, descriptionInput.text, attachLog)
    }

    title: dialog.done ? qsTr("Thanks — we've got it") : qsTr("Report a bug")
    // Within the window, less 40 px.
    preferredWidth: 560
    sideMargin: 40
    boundsFallbackWidth: 600
    fill: Theme.surface
    // While a report is on its way the dialog stays, so the answer never
    // arrives in a dialog that has gone away.
    closePolicy: busy ? Popup.NoAutoClose : Popup.CloseOnEscape

    onOpened: {
        if (signedIn && !done)
            summaryInput.forceActiveFocus()
    }

    Connections {
        target: supportService
        function onBugReportSent(reference, url) {
            dialog.reference = reference
            dialog.ticketUrl = url
            dialog.errorText = ""
        }
        function onBugReportFailed(error) {
            dialog.errorText = error
        }
    }

    Text {
        objectName: "signedOutText"
        Layout.fillWidth: true
        visible: !dialog.signedIn && !dialog.done
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        text: qsTr("Reports from the launcher go out under your account, so our reply can reach you by email. Sign in first — or use the form on our help site, which asks for an email address instead.")
        font.pixelSize: Theme.fontSizeNormal
        color: Theme.textSecondary
    }

    Text {
        objectName: "confirmation"
        Layout.fillWidth: true
        visible: dialog.done
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        text: qsTr("Ticket %1 is open. You'll get a confirmation email now and our reply to the same address. You can also follow it on the help site.").arg(dialog.reference)
        font.pixelSize: Theme.fontSizeNormal
        color: Theme.textSecondary
    }

    ColumnLayout {
        objectName: "form"
        Layout.fillWidth: true
        visible: dialog.signedIn && !dialog.done
        spacing: Theme.spacing

        Text {
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: qsTr("It lands in our help desk as a ticket. What did you do, what did you expect, and what happened instead?")
            font.pixelSize: Theme.fontSizeSmall
            color: Theme.textMuted
        }

        Text {
            textFormat: Text.PlainText
            text: qsTr("Summary")
            font.pixelSize: Theme.fontSizeSmall
            color: Theme.textSecondary
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 36
            radius: Theme.borderRadiusSmall
            color: Theme.backgroundDark
            border.width: summaryInput.activeFocus ? 1 : 0
            border.color: Theme.accent
            clip: true

            TextInput {
                id: summaryInput
                objectName: "summaryInput"
                anchors.fill: parent
                leftPadding: Theme.spacing
                rightPadding: Theme.spacing
                verticalAlignment: TextInput.AlignVCenter
                maximumLength: 140
                font.pixelSize: Theme.fontSizeNormal
                color: Theme.textPrimary
                selectionColor: Theme.accentDark
                selectByMouse: true
                activeFocusOnTab: true
                KeyNavigation.tab: descriptionInput

                Text {
                    anchors.fill: parent
                    leftPadding: Theme.spacing
                    rightPadding: Theme.spacing
                    verticalAlignment: Text.AlignVCenter
                    visible: summaryInput.text === "" && !summaryInput.activeFocus
                    textFormat: Text.PlainText
                    text: qsTr("e.g. Download stops at 99 %")
                    font.pixelSize: Theme.fontSizeNormal
                    color: Theme.textMuted
                    elide: Text.ElideRight
                }
            }
        }

        Text {
            textFormat: Text.PlainText
            text: qsTr("What happened?")
            font.pixelSize: Theme.fontSizeSmall
            color: Theme.textSecondary
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 150
            radius: Theme.borderRadiusSmall
            color: Theme.backgroundDark
            border.width: descriptionInput.activeFocus ? 1 : 0
            border.color: Theme.accent

            // The margin around the editor belongs to the box too.
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.IBeamCursor
                onPressed: descriptionInput.forceActiveFocus()
            }

            Flickable {
                id: descriptionView
                anchors.fill: parent
                anchors.margins: Theme.spacingSmall
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                contentWidth: width
                contentHeight: descriptionInput.height

                // Keeps the text cursor in view.
                function follow(rect) {
                    if (rect.y + rect.height > contentY + height)
                        contentY = rect.y + rect.height - height
                    else if (rect.y < contentY)
                        contentY = rect.y
                }

                TextEdit {
                    id: descriptionInput
                    objectName: "descriptionInput"
                    width: descriptionView.width
                    // At least as tall as the box, so a click anywhere in
                    // it, also below the last line, lands in the editor.
                    height: Math.max(implicitHeight, descriptionView.height)
                    wrapMode: TextEdit.Wrap
                    textFormat: TextEdit.PlainText
                    font.pixelSize: Theme.fontSizeNormal
                    color: Theme.textPrimary
                    selectionColor: Theme.accentDark
                    selectByMouse: true
                    activeFocusOnTab: true
                    // Tab moves on; the key navigation takes it before
                    // the editor would insert a tab character.
                    KeyNavigation.priority: KeyNavigation.BeforeItem
                    KeyNavigation.tab: attachRow
                    KeyNavigation.backtab: summaryInput
                    onCursorRectangleChanged: descriptionView.follow(cursorRectangle)

                    Text {
                        width: parent.width
                        visible: descriptionInput.text === "" && !descriptionInput.activeFocus
                        wrapMode: Text.Wrap
                        textFormat: Text.PlainText
                        text: qsTr("Steps to reproduce help most — even a rough list.")
                        font.pixelSize: Theme.fontSizeNormal
                        color: Theme.textMuted
                    }
                }
            }
        }

        Item {
            id: attachRow
            objectName: "attachRow"
            Layout.fillWidth: true
            Layout.preferredHeight: 22
            activeFocusOnTab: true
            KeyNavigation.tab: sendButton
            KeyNavigation.backtab: descriptionInput

            Accessible.role: Accessible.CheckBox
            Accessible.name: attachLabel.text
            Accessible.checked: dialog.attachLog
            Accessible.onToggleAction: dialog.attachLog = !dialog.attachLog

            Keys.onPressed: (event) => {
                if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter
                        || event.key === Qt.Key_Space) {
                    event.accepted = true
                    dialog.attachLog = !dialog.attachLog
                } else {
                    event.accepted = false
                }
            }

            Rectangle {
                id: tick
                objectName: "attachTick"
                width: 18
                height: 18
                anchors.verticalCenter: parent.verticalCenter
                radius: Theme.borderRadiusSmall
                color: dialog.attachLog ? Theme.accent : Theme.backgroundDark
                border.width: attachRow.activeFocus ? 2 : 1
                border.color: attachRow.activeFocus ? Theme.accentHover
                                                    : dialog.attachLog ? Theme.accent : Theme.surfaceLight

                Text {
                    anchors.centerIn: parent
                    visible: dialog.attachLog
                    textFormat: Text.PlainText
                    text: "✓"
                    font.pixelSize: 12
                    font.bold: true
                    color: Theme.onAccent
                }
            }

            Text {
                id: attachLabel
                anchors.left: tick.right
                anchors.leftMargin: Theme.spacingSmall
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                elide: Text.ElideRight
                textFormat: Text.PlainText
                text: qsTr("Attach the last 200 lines of the launcher log")
                font.pixelSize: Theme.fontSizeSmall
                color: Theme.textSecondary
            }

            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: dialog.attachLog = !dialog.attachLog
            }
        }

        Text {
            objectName: "note"
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            textFormat: Text.StyledText
            // The client description comes from this computer and may
            // hold any character, so it is escaped like a name.
            text: (dialog.attachLog
                   ? qsTr("Only our team sees the log. It contains folder paths and names from this PC — no passwords. <a href=\"log\">View it first</a>") + ".<br>"
                   : "")
                  + qsTr("Always sent along: %1").arg(String(supportService.clientInfo())
                                                      .replace(/&/g, "&amp;").replace(/</g, "&lt;")
                                                      .replace(/>/g, "&gt;"))
            font.pixelSize: Theme.fontSizeSmall - 1
            color: Theme.textMuted
            linkColor: Theme.accent
            // Our own log file on this computer, not an outside link;
            // only a local file address is handed on.
            onLinkActivated: {
                const url = supportService.logFileUrl()
                if (url.startsWith("file:"))
                    Qt.openUrlExternally(url)
            }

            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.NoButton
                cursorShape: parent.hoveredLink !== "" ? Qt.PointingHandCursor : Qt.ArrowCursor
            }
        }
    }

    Text {
        objectName: "errorText"
        Layout.fillWidth: true
        visible: dialog.errorText !== ""
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        text: dialog.errorText
        font.pixelSize: Theme.fontSizeSmall
        color: Theme.error
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.topMargin: Theme.spacingSmall
        spacing: 12

        Item {
            Layout.fillWidth: true
        }

        CustomButton {
            objectName: "helpFormButton"
            Layout.preferredHeight: 34
            visible: !dialog.signedIn && !dialog.done
            text: qsTr("Open help form")
            onClicked: {
                safeUrl.openWebLink(supportService.webFormUrl())
                dialog.close()
            }
        }

        CustomButton {
            objectName: "openTicketButton"
            Layout.preferredHeight: 34
            visible: dialog.done && dialog.ticketUrl !== ""
            outline: true
            text: qsTr("Open ticket")
            onClicked: safeUrl.openWebLink(dialog.ticketUrl)
        }

        CustomButton {
            id: sendButton
            objectName: "sendButton"
            Layout.preferredHeight: 34
            visible: dialog.signedIn && !dialog.done
            enabled: dialog.formValid && !dialog.busy
            text: dialog.busy ? qsTr("Sending…") : qsTr("Send report")
            onClicked: dialog.send()
        }

        CustomButton {
            objectName: "closeButton"
            Layout.preferredHeight: 34
            flat: true
            enabled: !dialog.busy
            text: dialog.done ? qsTr("Close") : qsTr("Cancel")
            onClicked: dialog.close()
        }
    }

    Text {
        objectName: "validationHint"
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignRight
        visible: dialog.signedIn && !dialog.done && !dialog.formValid
                 && (summaryInput.text !== "" || descriptionInput.text !== "")
        textFormat: Text.PlainText
        text: qsTr("Summary at least 5 characters, description at least 20.")
        font.pixelSize: Theme.fontSizeSmall - 1
        color: Theme.textMuted
    }
}

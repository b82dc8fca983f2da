import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QuarnsLauncher

// The bell's list of what is new: game invites, friend requests, support
// replies, community counts and a launcher update. The bar places it, owns
// the counts and the text helpers; the texts stay in the bar's catalogue
// context.
Popup {
    id: noticePopup
    objectName: "noticePopup"

    // The navigation bar that shows it.
    required property var navBar

    // A player's name was clicked.
    signal profileRequested(int userId)

    // As wide as its widest line needs in the interface language (a support
    // reply's, a count's), from 340 up to `maxWidth`; past that a server's
    // name and a long subject give way first.
    property real maxWidth: 480
    readonly property real widestLine: {
        let widest = 0
        for (const repeater of [supportRepeater, countRepeater]) {
            for (let i = 0; i < repeater.count; ++i) {
                const row = repeater.itemAt(i)
                if (row && row.visible)
                    widest = Math.max(widest, row.naturalWidth)
            }
        }
        return widest
    }

    width: Math.min(maxWidth, Math.max(340, widestLine + leftPadding + rightPadding))
    padding: Theme.spacing
    focus: true
    // A press on the bell itself does not close it: the bell's
    // click would open it again at once.
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent

    background: Rectangle {
        color: Theme.backgroundLight
        radius: 6
        border.width: 1
        border.color: Theme.surfaceLight
    }

    contentItem: ColumnLayout {
        spacing: Theme.spacingSmall

        Text {
            Layout.fillWidth: true
            textFormat: Text.PlainText
            text: qsTranslate("NavBar", "Notifications")
            font.pixelSize: Theme.fontSizeNormal
            font.bold: true
            color: Theme.textPrimary
        }

        // The rows that come and go, in a plain column: a layout that holds
        // a Repeater's rows may, when its width changes, still lay out rows
        // the Repeater has just let go, and crash.
        Column {
            id: noticeRows
            objectName: "noticeRows"
            Layout.fillWidth: true
            // No room for an empty column between the title and "Nothing new".
            visible: navBar.noticeCount > 0 || friendsService.invites.length > 0
            spacing: Theme.spacingSmall

            Repeater {
                objectName: "inviteRows"
                model: friendsService.invites

                delegate: Column {
                    id: inviteRow

                    required property var modelData
                    required property int index
                    // An age like the other notices' ("2 h ago"), not a bare
                    // clock time; the clock time where no date came with it.
                    readonly property string when: modelData.received_at
                                                   ? navBar.timeAgo(modelData.received_at)
                                                   : (modelData.at || "")
                    // Why its link did not open, when Join was tried.
                    readonly property string problem: navBar.inviteProblems[navBar.inviteKey(modelData)] || ""

                    width: noticeRows.width
                    spacing: 2

                    RowLayout {
                        width: parent.width
                        spacing: Theme.spacingSmall

                        Text {
                            objectName: "inviteText"
                            Layout.fillWidth: true
                            wrapMode: Text.WordWrap
                            textFormat: Text.StyledText
                            text: navBar.fill(qsTranslate("NavBar", "%1 invites you to %2"),
                                              "<a href=\"profil\"><b>" + navBar.esc(Bidi.isolate(inviteRow.modelData.from_username)) + "</b></a>",
                                              navBar.esc(Bidi.isolate(inviteRow.modelData.title)))
                                  + (inviteRow.modelData.muted ? qsTranslate("NavBar", "  (muted)") : "")
                                  + "  · " + navBar.esc(inviteRow.when)
                            font.pixelSize: Theme.fontSizeSmall + 1
                            color: inviteRow.modelData.muted ? Theme.textMuted : Theme.textSecondary
                            linkColor: Theme.textPrimary
                            onLinkActivated: {
                                const userId = inviteRow.modelData.from_user_id
                                noticePopup.close()
                                noticePopup.profileRequested(userId)
                            }

                            MouseArea {
                                anchors.fill: parent
                                acceptedButtons: Qt.NoButton
                                cursorShape: parent.hoveredLink !== "" ? Qt.PointingHandCursor
                                                                       : Qt.ArrowCursor
                            }
                        }

                        CustomButton {
                            objectName: "inviteAction"
                            Layout.preferredHeight: 28
                            play: true
                            text: inviteRow.modelData.kind === "server" ? qsTranslate("NavBar", "Join") : qsTranslate("NavBar", "Play")
                            onClicked: navBar.acceptInvite(inviteRow.modelData, inviteRow.index)
                        }

                        CustomButton {
                            objectName: "inviteDismiss"
                            Layout.preferredHeight: 28
                            flat: true
                            text: "✕"
                            onClicked: friendsService.dismissInvite(inviteRow.index)
                        }
                    }

                    Text {
                        objectName: "inviteProblem"
                        width: parent.width
                        visible: inviteRow.problem !== ""
                        wrapMode: Text.WordWrap
                        textFormat: Text.PlainText
                        text: inviteRow.problem
                        font.pixelSize: Theme.fontSizeSmall
                        color: Theme.error
                    }
                }
            }

            Repeater {
                objectName: "requestRows"
                model: friendsService.pendingModel

                delegate: RowLayout {
                    id: requestRow

                    required property var model

                    width: noticeRows.width
                    visible: model.friendshipStatus === "incoming"
                    spacing: Theme.spacingSmall

                    Text {
                        objectName: "requestText"
                        Layout.fillWidth: true
                        wrapMode: Text.WordWrap
                        textFormat: Text.StyledText
                        text: qsTranslate("NavBar", "%1 wants to be your friend")
                              .arg("<a href=\"profil\"><b>" + navBar.esc(Bidi.isolate(requestRow.model.username)) + "</b></a>")
                        font.pixelSize: Theme.fontSizeSmall + 1
                        color: Theme.textSecondary
                        linkColor: Theme.textPrimary
                        onLinkActivated: {
                            const userId = requestRow.model.userId
                            noticePopup.close()
                            noticePopup.profileRequested(userId)
                        }

                        MouseArea {
                            anchors.fill: parent
                            acceptedButtons: Qt.NoButton
                            cursorShape: parent.hoveredLink !== "" ? Qt.PointingHandCursor
                                                                   : Qt.ArrowCursor
                        }
                    }

                    CustomButton {
                        objectName: "acceptRequest"
                        Layout.preferredWidth: 34
                        Layout.preferredHeight: 28
                        text: "✓"
                        onClicked: friendsService.acceptRequest(requestRow.model.id)
                    }

                    CustomButton {
                        objectName: "declineRequest"
                        Layout.preferredWidth: 34
                        Layout.preferredHeight: 28
                        outline: true
                        text: "✕"
                        onClicked: friendsService.declineRequest(requestRow.model.id)
                    }
                }
            }

            Repeater {
                id: supportRepeater
                objectName: "supportRows"
                model: inboxService.items

                delegate: NoticeBlock {
                    id: supportRow

                    required property var modelData
                    readonly property bool forServerTeam: modelData.kind === "server"
                    readonly property real naturalWidth: 8 + Math.max(Math.ceil(subjectLine.implicitWidth),
                                                                      supportDetail.naturalWidth)

                    objectName: "supportRow"
                    width: noticeRows.width
                    onClicked: {
                        const url = modelData.url
                        noticePopup.close()
                        safeUrl.openWebLink(url)
                    }

                    Text {
                        id: subjectLine
                        width: parent.width
                        elide: Text.ElideRight
                        textFormat: Text.PlainText
                        text: supportRow.modelData.subject !== "" ? supportRow.modelData.subject
                                                                  : supportRow.modelData.reference
                        font.pixelSize: Theme.fontSizeSmall + 1
                        font.bold: true
                        color: Theme.textPrimary
                    }

                    // What happened, the ticket, the server, then when. A long
                    // line shortens the server's name first, then what
                    // happened; the ticket's number and the time stay whole.
                    Item {
                        id: supportDetail
                        objectName: "supportDetail"

                        readonly property string when: navBar.timeAgo(supportRow.modelData.at)
                        readonly property string head: supportRow.forServerTeam
                                                        ? qsTranslate("NavBar", "Waiting for your server team")
                                                        : qsTranslate("NavBar", "New reply to your ticket")
                        readonly property string ticket: " · " + supportRow.modelData.reference
                        readonly property string server: supportRow.modelData.server !== ""
                                                         ? " · " + supportRow.modelData.server : ""
                        readonly property string tail: when !== "" ? " · " + when : ""
                        readonly property string text: head + ticket + server + tail

                        // Natural widths; the room of the two parts that give way.
                        readonly property real ticketWidth: Math.max(0, Math.min(Math.ceil(metrics.advanceWidth(ticket)) + 1,
                                                                                 width - detailWhen.width))
                        readonly property real room: Math.max(0, width - ticketWidth - detailWhen.width)
                        readonly property real headNatural: Math.ceil(metrics.advanceWidth(head)) + 1
                        readonly property real serverNatural: server !== ""
                                                              ? Math.ceil(metrics.advanceWidth(server)) + 1 : 0
                        // Below this a shortened server name says nothing: it goes.
                        readonly property real serverWidth: {
                            const left = Math.min(serverNatural, room - headNatural)
                            return left >= 40 || left === serverNatural ? Math.max(0, left) : 0
                        }
                        readonly property real headWidth: Math.max(0, Math.min(headNatural, room - serverWidth))
                        readonly property real naturalWidth: headNatural + Math.ceil(metrics.advanceWidth(ticket)) + 1
                                                             + serverNatural + Math.ceil(detailWhen.implicitWidth)

                        width: parent.width
                        height: detailHead.implicitHeight
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text

                        FontMetrics {
                            id: metrics
                            font: detailHead.font
                        }

                        Text {
                            id: detailHead
                            objectName: "supportHead"
                            width: supportDetail.headWidth
                            elide: Text.ElideRight
                            textFormat: Text.PlainText
                            text: supportDetail.head
                            font.pixelSize: Theme.fontSizeSmall
                            color: supportRow.forServerTeam ? Theme.success : Theme.textSecondary
                        }

                        Text {
                            objectName: "supportTicket"
                            x: detailHead.width
                            width: supportDetail.ticketWidth
                            elide: Text.ElideRight
                            textFormat: Text.PlainText
                            text: supportDetail.ticket
                            font: detailHead.font
                            color: detailHead.color
                        }

                        Text {
                            objectName: "supportServer"
                            x: detailHead.width + supportDetail.ticketWidth
                            width: supportDetail.serverWidth
                            visible: width > 0
                            elide: Text.ElideRight
                            textFormat: Text.PlainText
                            text: supportDetail.server
                            font: detailHead.font
                            color: detailHead.color
                        }

                        Text {
                            id: detailWhen
                            objectName: "supportWhen"
                            x: detailHead.width + supportDetail.ticketWidth + supportDetail.serverWidth
                            width: implicitWidth
                            textFormat: Text.PlainText
                            text: supportDetail.tail
                            font.pixelSize: Theme.fontSizeSmall
                            color: detailHead.color
                        }
                    }
                }
            }

            Repeater {
                id: countRepeater
                objectName: "countRows"
                model: navBar.countRows

                delegate: NoticeBlock {
                    id: countRow

                    required property var modelData
                    readonly property real naturalWidth: 8 + Math.ceil(countLine.implicitWidth)

                    objectName: "countRow"
                    width: noticeRows.width
                    visible: modelData.shown
                    onClicked: {
                        const url = modelData.url
                        noticePopup.close()
                        if (url === "profile:own") {
                            // The own profile, scrolled to its comments.
                            profileService.openProfile(0)
                            navBar.ownCommentsRequested()
                        } else
                            safeUrl.openWebLink(url)
                    }

                    Text {
                        id: countLine
                        objectName: "countText"
                        width: parent.width
                        elide: Text.ElideRight
                        textFormat: Text.PlainText
                        text: countRow.modelData.text
                        font.pixelSize: Theme.fontSizeSmall + 1
                        font.bold: true
                        color: Theme.textSecondary
                    }
                }
            }
        }

        RowLayout {
            objectName: "updateRow"
            Layout.fillWidth: true
            visible: navBar.updateKnown
            spacing: Theme.spacingSmall

            Text {
                objectName: "updateText"
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                textFormat: Text.PlainText
                text: autoUpdater.updateState === "ready"
                      ? qsTranslate("NavBar", "Update %1 is ready to install").arg(autoUpdater.latestVersion)
                      : autoUpdater.updateState === "downloading"
                        ? qsTranslate("NavBar", "Downloading update %1 … %2 %").arg(autoUpdater.latestVersion)
                          .arg(Math.round(autoUpdater.downloadProgress * 100))
                        : qsTranslate("NavBar", "Launcher update %1 is available").arg(autoUpdater.latestVersion)
                font.pixelSize: Theme.fontSizeSmall + 1
                color: Theme.textSecondary
            }

            CustomButton {
                objectName: "updateButton"
                Layout.preferredHeight: 28
                text: autoUpdater.updateState === "ready" ? qsTranslate("NavBar", "Restart") : qsTranslate("NavBar", "Install")
                enabled: autoUpdater.updateState !== "downloading"
                onClicked: {
                    if (autoUpdater.updateState === "ready")
                        navBar.restartConfirm.ask()
                    else
                        autoUpdater.downloadAndInstall()
                }
            }
        }

        Text {
            objectName: "nothingNew"
            Layout.fillWidth: true
            visible: navBar.noticeCount === 0 && friendsService.invites.length === 0
            textFormat: Text.PlainText
            text: qsTranslate("NavBar", "Nothing new.")
            font.pixelSize: Theme.fontSizeSmall + 1
            color: Theme.textMuted
        }
    }
}

import QtQuick
import QtQuick.Layouts
import QuarnsLauncher

// One comment: author, age, text (always plain), and the moderation links the
// server allows on it. A link does nothing while its request is under way.
Column {
    id: entry

    required property var modelData
    required property int index
    required property var host

    readonly property var author: modelData.author || {}
    readonly property bool isHidden: modelData.hidden === true
    readonly property string body: modelData.body ? String(modelData.body) : ""
    readonly property bool busy: host.busyComments[modelData.id] === true

    // Hide or Report worked from the keyboard: the wall is built anew by
    // its answer, and the new entry of this comment takes the keyboard
    // back, on the same link or the first one it still shows, when the
    // keyboard fell back to the page around it with the old entry.
    function keepKeyboard(link) {
        host.keyLink = { "id": modelData.id, "name": link.objectName }
    }

    function keyboardLost(window) {
        const focused = window.activeFocusItem
        for (let p = entry.parent; p !== null; p = p.parent) {
            if (p === focused)
                return true
        }
        return focused === null
    }

    function takeKeyboard() {
        const kept = host.keyLink
        const window = entry.Window.window
        if (!kept || kept.id !== modelData.id || !window || !keyboardLost(window))
            return
        host.keyLink = null
        const links = [deleteLink, hideLink, reportLink]
        const named = links.find(l => l.objectName === kept.name)
        const target = named && named.visible ? named : links.find(l => l.visible)
        if (target)
            target.forceActiveFocus(Qt.TabFocusReason)
    }

    spacing: Theme.spacingSmall

    Component.onCompleted: {
        if (host.keyLink && host.keyLink.id === modelData.id)
            keyboardBack.start()
    }

    // After the entries of the old wall are gone.
    Timer {
        id: keyboardBack
        interval: 0
        onTriggered: entry.takeKeyboard()
    }

    Rectangle {
        width: parent.width
        height: 1
        visible: entry.index > 0
        color: Theme.surfaceLight
    }

    RowLayout {
        width: parent.width
        spacing: Theme.spacing

        Avatar {
            objectName: "authorAvatar"
            Layout.alignment: Qt.AlignTop
            size: 40
            name: entry.author.username ? String(entry.author.username) : ""
            url: entry.author.avatar_url ? String(entry.author.avatar_url) : ""

            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: entry.host.profileRequested(entry.author.id || 0)
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 3

            RowLayout {
                Layout.fillWidth: true
                spacing: Theme.spacingSmall

                Text {
                    objectName: "authorName"
                    text: entry.author.username ? String(entry.author.username) : ""
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.fontSizeNormal
                    font.bold: true
                    color: nameArea.containsMouse ? Theme.accent : Theme.textPrimary

                    MouseArea {
                        id: nameArea
                        anchors.fill: parent
                        hoverEnabled: true
                        cursorShape: Qt.PointingHandCursor
                        onClicked: entry.host.profileRequested(entry.author.id || 0)
                    }
                }
                Text {
                    text: entry.author.friend_id ? String(entry.author.friend_id) : ""
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.fontSizeSmall
                    color: Theme.textMuted
                }
                Item { Layout.fillWidth: true }
                Text {
                    objectName: "ageText"
                    text: entry.host.wann(entry.modelData.created_at)
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.fontSizeSmall
                    color: Theme.textMuted
                }
            }

            Text {
                objectName: "hiddenHint"
                Layout.fillWidth: true
                visible: entry.isHidden && entry.body === ""
                text: qsTranslate("ProfileView", "Hidden by the profile owner")
                wrapMode: Text.WordWrap
                font.pixelSize: Theme.fontSizeNormal
                font.italic: true
                color: Theme.textMuted
            }

            TextEdit {
                objectName: "bodyText"
                Layout.fillWidth: true
                visible: !(entry.isHidden && entry.body === "")
                text: entry.body
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                activeFocusOnPress: true
                wrapMode: TextEdit.WrapAtWordBoundaryOrAnywhere
                font.pixelSize: Theme.fontSizeNormal
                color: Theme.textPrimary
                selectionColor: Theme.accent
            }

            Row {
                spacing: Theme.spacing

                CommentLink {
                    id: deleteLink
                    objectName: "deleteLink"
                    visible: entry.modelData.can_delete === true
                    text: qsTranslate("ProfileView", "Delete")
                    hoverColor: Theme.error
                    inert: entry.busy
                    onClicked: entry.host.askDelete(entry.modelData.id)
                }
                CommentLink {
                    id: hideLink
                    objectName: "hideLink"
                    visible: entry.modelData.can_hide === true
                    text: entry.isHidden ? qsTranslate("ProfileView", "Unhide")
                                         : qsTranslate("ProfileView", "Hide")
                    hoverColor: Theme.accent
                    inert: entry.busy
                    onKeyPressed: entry.keepKeyboard(hideLink)
                    onClicked: entry.host.toggleHidden(entry.modelData)
                }
                CommentLink {
                    id: reportLink
                    objectName: "reportLink"
                    visible: entry.modelData.can_report === true
                    text: qsTranslate("ProfileView", "Report")
                    hoverColor: Theme.warning
                    onKeyPressed: entry.keepKeyboard(reportLink)
                    onClicked: entry.host.askReport(entry.modelData.id)
                }
            }
        }
    }
}

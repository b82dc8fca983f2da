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

    spacing: Theme.spacingSmall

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
                    objectName: "deleteLink"
                    visible: entry.modelData.can_delete === true
                    text: qsTranslate("ProfileView", "Delete")
                    hoverColor: Theme.error
                    inert: entry.busy
                    onClicked: entry.host.askDelete(entry.modelData.id)
                }
                CommentLink {
                    objectName: "hideLink"
                    visible: entry.modelData.can_hide === true
                    text: entry.isHidden ? qsTranslate("ProfileView", "Unhide")
                                         : qsTranslate("ProfileView", "Hide")
                    hoverColor: Theme.accent
                    inert: entry.busy
                    onClicked: entry.host.toggleHidden(entry.modelData)
                }
                CommentLink {
                    objectName: "reportLink"
                    visible: entry.modelData.can_report === true
                    text: qsTranslate("ProfileView", "Report")
                    hoverColor: Theme.warning
                    onClicked: entry.host.askReport(entry.modelData.id)
                }
            }
        }
    }
}

import QtQuick
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects
import QuarnsLauncher

// The profile's head: banner, avatar with frame, name, title, friend ID,
// presence, membership, level, and the actions that suit the relation. It
// keeps no state; the page decides, calls the services and reloads.
Column {
    id: header

    required property var profil
    required property bool isOwn
    required property bool loading
    // The progress service's figures of the signed-in player; another
    // player's come with the profile.
    required property var ownProgress
    // The signed-in player's name, for the avatar's letter before the own
    // profile has arrived.
    required property string ownName
    // The friendship action under way; its buttons wait for the answer.
    required property string friendAction
    // False while the channel that keeps presence current is down.
    required property bool presenceLive

    signal copyRequested(string text)
    signal friendActionRequested(string action)
    signal titlePickerRequested()
    signal framePickerRequested()
    signal bannerPickerRequested()

    readonly property string relation: profil.relation || ""
    readonly property string friendId: profil.friend_id ? String(profil.friend_id) : ""
    // What the profile said when it was loaded holds only while the channel
    // is up; without it a friend's presence is unknown, and this launcher's
    // own player is offline.
    readonly property string status: {
        const told = profil.status || ""
        if (told === "" || presenceLive)
            return told
        return isOwn ? "offline" : "unknown"
    }
    readonly property var frame: profil.frame && typeof profil.frame === "object" ? profil.frame : null
    readonly property bool busy: friendAction !== ""
    readonly property var progressData: isOwn ? ownProgress : ({
        "level": profil.level || 0,
        "xp": profil.xp || 0,
        "progress": profil.progress || 0,
        "xpIntoLevel": 0,
        "xpForNext": 0,
        "achievementsTotal": profil.achievements_total || 0,
        "achievementsUnlocked": profil.achievements_unlocked || 0
    })
    readonly property var banner: {
        const b = profil.banner || {}
        const picture = b.image_url ? String(b.image_url) : ""
        return {
            "hasImage": picture !== "",
            "picture": picture,
            "from": b.color_from ? b.color_from : Theme.surface,
            "to": b.color_to ? b.color_to : Theme.surfaceLight
        }
    }
    // "member_since" as a long date of the interface language, or empty.
    readonly property string memberSinceText: Dates.longDayOrText(profil.member_since)

    spacing: Theme.spacingSmall

    Row {
        objectName: "ownRow"
        anchors.right: parent.right
        spacing: Theme.spacingSmall
        visible: header.isOwn

        CustomButton {
            objectName: "changeTitleButton"
            outline: true
            height: 28
            text: qsTranslate("ProfileView", "Change title")
            onClicked: header.titlePickerRequested()
        }
        CustomButton {
            objectName: "changeFrameButton"
            outline: true
            height: 28
            text: qsTranslate("ProfileView", "Change frame")
            onClicked: header.framePickerRequested()
        }
        CustomButton {
            objectName: "changeBannerButton"
            outline: true
            height: 28
            text: qsTranslate("ProfileView", "Change banner")
            onClicked: header.bannerPickerRequested()
        }
    }

    Rectangle {
        id: card
        width: parent.width
        height: bannerArea.height + headRow.height + 2 * Theme.spacingLarge
        radius: Theme.borderRadius
        color: Theme.surface
        clip: true

        // The banner, rounded at the card's top corners.
        Item {
            id: bannerArea
            objectName: "bannerArea"
            width: parent.width
            height: 140
            layer.enabled: GraphicsInfo.api !== GraphicsInfo.Software
            layer.effect: OpacityMask {
                maskSource: Rectangle {
                    width: bannerArea.width
                    height: bannerArea.height
                    radius: Theme.borderRadius
                    Rectangle {
                        width: parent.width
                        height: parent.radius
                        anchors.bottom: parent.bottom
                    }
                }
            }

            Rectangle {
                objectName: "bannerGradient"
                anchors.fill: parent
                visible: !header.banner.hasImage
                gradient: Gradient {
                    GradientStop { position: 0; color: header.banner.from }
                    GradientStop { position: 1; color: header.banner.to }
                }
            }
            Image {
                objectName: "bannerPicture"
                anchors.fill: parent
                visible: header.banner.hasImage
                source: header.banner.hasImage ? header.banner.picture : ""
                fillMode: Image.PreserveAspectCrop
                asynchronous: true
            }
        }

        RowLayout {
            id: headRow
            anchors.top: bannerArea.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.margins: Theme.spacingLarge
            spacing: Theme.spacingLarge

            Item {
                Layout.alignment: Qt.AlignTop
                implicitWidth: 112
                implicitHeight: 112

                Avatar {
                    objectName: "profileAvatar"
                    anchors.fill: parent
                    size: 112
                    name: header.profil.username
                          ? String(header.profil.username)
                          : (header.isOwn ? header.ownName : "")
                    url: header.profil.avatar_url ? String(header.profil.avatar_url) : ""
                }
                Image {
                    objectName: "framePicture"
                    anchors.fill: parent
                    anchors.margins: -6
                    visible: header.frame !== null && !!header.frame.image_url
                    source: visible ? header.frame.image_url : ""
                    fillMode: Image.PreserveAspectFit
                    asynchronous: true
                }
                Rectangle {
                    objectName: "frameRing"
                    anchors.fill: parent
                    anchors.margins: -3
                    visible: header.frame !== null && !header.frame.image_url
                    radius: width / 2
                    color: "transparent"
                    border.width: 3
                    border.color: header.frame && header.frame.color_to ? header.frame.color_to
                                                                         : Theme.accent
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                spacing: 6

                Text {
                    objectName: "nameText"
                    Layout.fillWidth: true
                    text: header.loading ? "…" : (header.profil.username || "")
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: Theme.fontSizeHeader
                    font.bold: true
                    color: Theme.textPrimary
                }
                Text {
                    objectName: "titleText"
                    Layout.fillWidth: true
                    visible: !!header.profil.title && typeof header.profil.title === "object"
                    text: visible ? (header.profil.title.title || "") : ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: Theme.fontSizeNormal
                    font.bold: true
                    color: Theme.accent
                }
                Row {
                    spacing: Theme.spacingSmall
                    visible: header.friendId !== ""
                    Text {
                        objectName: "friendIdText"
                        anchors.verticalCenter: parent.verticalCenter
                        text: header.friendId
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.fontSizeNormal
                        color: Theme.textSecondary
                    }
                    CustomButton {
                        objectName: "copyButton"
                        flat: true
                        height: 26
                        text: qsTranslate("ProfileView", "Copy")
                        onClicked: header.copyRequested(header.friendId)
                    }
                }
                Text {
                    objectName: "presenceText"
                    visible: header.status !== ""
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.fontSizeNormal
                    text: header.status === "in_game"
                          ? (header.profil.current_game ? qsTranslate("ProfileView", "In game: %1").arg(Bidi.isolate(header.profil.current_game))
                                                        : qsTranslate("ProfileView", "In game"))
                          : header.status === "online" ? qsTranslate("ProfileView", "Online")
                          : header.status === "unknown" ? qsTranslate("ProfileView", "Status unknown")
                                                        : qsTranslate("ProfileView", "Offline")
                    color: header.status === "in_game" ? Theme.inGame
                         : header.status === "online" ? Theme.online : Theme.textMuted
                }
                Text {
                    objectName: "memberSinceText"
                    visible: header.profil.member_since !== undefined
                    text: qsTranslate("ProfileView", "Member since %1").arg(header.memberSinceText)
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.fontSizeSmall
                    color: Theme.textMuted
                }

                LevelBlock {
                    Layout.fillWidth: true
                    Layout.topMargin: Theme.spacingSmall
                    progressData: header.progressData
                    isOwn: header.isOwn
                }

                Flow {
                    objectName: "actionRow"
                    Layout.fillWidth: true
                    Layout.topMargin: Theme.spacingSmall
                    spacing: Theme.spacingSmall

                    CustomButton {
                        objectName: "addFriendButton"
                        visible: header.relation === "none" && header.friendId !== ""
                        enabled: !header.busy
                        text: qsTranslate("ProfileView", "Add friend")
                        onClicked: header.friendActionRequested("send")
                    }
                    CustomButton {
                        objectName: "requestSentButton"
                        visible: header.relation === "outgoing"
                        enabled: false
                        text: qsTranslate("ProfileView", "Friend request sent")
                    }
                    CustomButton {
                        objectName: "acceptButton"
                        visible: header.relation === "incoming"
                        enabled: !header.busy
                        text: qsTranslate("ProfileView", "Accept friend request")
                        onClicked: header.friendActionRequested("accept")
                    }
                    CustomButton {
                        objectName: "declineButton"
                        visible: header.relation === "incoming"
                        enabled: !header.busy
                        outline: true
                        text: qsTranslate("ProfileView", "Decline")
                        onClicked: header.friendActionRequested("decline")
                    }
                    CustomButton {
                        objectName: "unblockButton"
                        visible: header.relation === "blocked"
                        enabled: !header.busy
                        outline: true
                        text: qsTranslate("ProfileView", "Unblock")
                        onClicked: header.friendActionRequested("unblock")
                    }
                    CustomButton {
                        objectName: "editProfileButton"
                        visible: header.isOwn
                        outline: true
                        text: qsTranslate("ProfileView", "Edit profile")
                        onClicked: safeUrl.openWebLink(Links.account)
                    }
                    CustomButton {
                        objectName: "forumProfileButton"
                        visible: !!header.profil.forum_profile_url
                        flat: true
                        text: qsTranslate("ProfileView", "Forum profile")
                        onClicked: safeUrl.openWebLink(String(header.profil.forum_profile_url))
                    }
                }
            }
        }
    }
}

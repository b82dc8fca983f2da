import QtQuick
import QtQuick.Controls.Basic
import QuarnsLauncher

// The profile page's scrolling column: the error line, the header, the
// achievements and the comment wall. The state is the page's.
Flickable {
    id: scroller

    // The profile page (ProfileView).
    required property var host

    // The banner's look, as the header derives it from the profile.
    readonly property alias banner: header.banner
    // The page keeps a draft per profile in the wall's composer.
    readonly property alias wall: wall

    signal titlePickerRequested()
    signal framePickerRequested()
    signal bannerPickerRequested()

    contentWidth: width
    contentHeight: column.height + 2 * Theme.spacingLarge
    boundsBehavior: Flickable.StopAtBounds
    clip: true
    ScrollBar.vertical: ScrollBar {}

    // A press on the page outside its controls takes the keyboard focus
    // from wherever it was (the navigation bar's Back, say), so typing
    // after a missed click goes nowhere. The press itself goes on to the
    // scroller.
    MouseArea {
        width: scroller.width
        height: scroller.contentHeight
        onPressed: (mouse) => {
            scroller.host.forceActiveFocus(Qt.MouseFocusReason)
            mouse.accepted = false
        }
    }

    Column {
        id: column
        width: Math.min(880, scroller.width - 2 * Theme.spacingLarge)
        x: Math.max(Theme.spacingLarge, (scroller.width - width) / 2)
        y: Theme.spacingLarge
        spacing: Theme.spacingLarge

        Text {
            objectName: "errorLine"
            width: parent.width
            visible: scroller.host.errorText !== ""
            text: scroller.host.errorText
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: Theme.fontSizeNormal
            color: Theme.textSecondary
        }

        ProfileHeader {
            id: header
            objectName: "profileHeader"
            width: parent.width
            visible: scroller.host.errorText === ""
            profil: scroller.host.profil
            isOwn: scroller.host.isOwn
            loading: scroller.host.loading
            ownProgress: progressService.progress
            ownName: sessionManager ? sessionManager.username : ""
            friendAction: scroller.host.friendAction
            presenceLive: friendsService.presenceLive
            onCopyRequested: (text) => scroller.host.copyRequested(text)
            onFriendActionRequested: (action) => scroller.host.friendRequest(action)
            onTitlePickerRequested: scroller.titlePickerRequested()
            onFramePickerRequested: scroller.framePickerRequested()
            onBannerPickerRequested: scroller.bannerPickerRequested()
        }

        AchievementsSection {
            objectName: "achievementsSection"
            width: parent.width
            visible: scroller.host.errorText === ""
            entries: scroller.host.achievementsReady ? progressService.achievements : []
            waiting: !scroller.host.achievementsReady
            unlockedCount: header.progressData.achievementsUnlocked || 0
            totalCount: header.progressData.achievementsTotal || 0
        }

        CommentWall {
            id: wall
            objectName: "commentWall"
            width: parent.width
            visible: scroller.host.errorText === ""
            host: scroller.host
        }
    }
}

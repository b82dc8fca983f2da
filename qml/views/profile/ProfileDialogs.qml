import QtQuick
import QuarnsLauncher

// The profile page's dialogs: the question before a comment is deleted, the
// comment report, and the banner, title and frame pickers. Their texts stay
// in the page's catalogue context.
Item {
    id: dialogs

    // The comments with an action under way; they take no second one.
    required property var busyComments

    signal deleteConfirmed(int commentId)

    // As large as the page: the pickers take their width from it. The item
    // itself draws nothing and takes no input.
    anchors.fill: parent

    function askDelete(commentId) {
        if (busyComments[commentId] === true)
            return
        deleteConfirm.commentId = commentId
        deleteConfirm.open()
    }

    function askReport(commentId) {
        reportDialog.commentId = commentId
        reportDialog.open()
    }

    function openBannerPicker() { bannerPicker.open() }
    function openTitlePicker() { titlePicker.open() }
    function openFramePicker() { framePicker.open() }

    ConfirmDialog {
        id: deleteConfirm
        objectName: "deleteConfirm"
        property int commentId: 0
        title: qsTranslate("ProfileView", "Delete comment?")
        text: qsTranslate("ProfileView", "The comment will be removed from the profile.")
        confirmText: qsTranslate("ProfileView", "Delete")
        onConfirmed: dialogs.deleteConfirmed(commentId)
    }

    ReportDialog {
        id: reportDialog
        objectName: "reportDialog"

        property int commentId: 0

        title: qsTranslate("ProfileView", "Report comment")
        intro: qsTranslate("ProfileView", "Our team will review it. Why are you reporting this comment? (optional)")
        onReportConfirmed: (reason, note) => profileService.reportComment(commentId, note)
    }

    BannerPicker {
        id: bannerPicker
        objectName: "bannerPicker"
    }

    CosmeticPicker {
        id: titlePicker
        objectName: "titlePicker"
        kind: "title"
    }

    CosmeticPicker {
        id: framePicker
        objectName: "framePicker"
        kind: "frame"
    }
}

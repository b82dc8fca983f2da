import QtQuick
import Qt.labs.platform as Platform

// The system's folder picker, made anew for every use so that nothing typed
// into an earlier one shows again. It opens in the given folder, or in the
// nearest folder above it that exists.
Item {
    id: picker

    property string title

    // The dialog while it is open; null otherwise.
    property var dialog: null

    // The accepted folder, a file URL.
    signal chosen(url folder)

    // startPath: a local path; empty opens where the system decides.
    function open(startPath) {
        close()
        const start = startPath !== "" && typeof appConfig !== "undefined" && appConfig
                      ? appConfig.existingFolderUrl(startPath) : ""
        dialog = dialogComponent.createObject(picker, { title: picker.title })
        if (start !== "")
            dialog.currentFolder = start
        dialog.open()
        // Qt's widget fallback takes the folder only once it is shown.
        if (start !== "")
            dialog.currentFolder = start
    }

    function close() {
        if (!dialog)
            return
        const old = dialog
        dialog = null
        old.close()
        old.destroy()
    }

    Component {
        id: dialogComponent

        Platform.FolderDialog {
            id: folderDialog
            onAccepted: {
                const folder = folderDialog.folder
                picker.close()
                picker.chosen(folder)
            }
            onRejected: picker.close()
        }
    }
}

import QtQuick
import QuarnsLauncher

// The sign-in view; the main window hosts it in its sign-in flow.
Rectangle {
    id: view

    // Shown under the form in the success colour while not empty.
    property string noticeMessage: ""

    signal loginSuccessful()
    signal registerRequested()

    color: Theme.background
}

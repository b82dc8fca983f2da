import QtQuick
import QuarnsLauncher

// The registration view; the main window pushes it over the sign-in view.
Rectangle {
    id: view

    signal registered()
    signal cancelled()

    color: Theme.background
}

import QtQuick
import QtQuick.Layouts
import QuarnsLauncher

// A thin line between two groups of rows of a card.
Rectangle {
    Layout.fillWidth: true
    Layout.preferredHeight: 1
    Layout.topMargin: Theme.spacingSmall
    color: Theme.surfaceLight
}

import QtQuick
import QtQuick.Controls.Basic
import QuarnsLauncher

// The navigation bar's tabs, in the free width between its buttons. Where
// that is too narrow for all of them at their full size (as at the minimum
// width, above all with the longer German labels), labels and gaps shrink
// together; tabs that still do not fit move into the "»" menu at the strip's
// end, so every tab stays in reach and the bar's buttons keep their places.
// Tabs and "»" are controls for their `visualFocus`: they look focused only
// when the keyboard brought the focus, not when a click took it or a closing
// popup handed it back to a tab the user has since left with the mouse.
Item {
    id: strip
    objectName: "tabStrip"

    required property var tabList
    required property string currentTab

    signal tabRequested(string tab)

    function isActivationKey(event) {
        return event.key === Qt.Key_Return || event.key === Qt.Key_Enter
                || event.key === Qt.Key_Space
    }

    clip: true

    readonly property int fullFontSize: 19
    readonly property real minFit: 0.6
    readonly property real fullPadding: Theme.spacingLarge + Theme.spacingSmall
    readonly property real naturalWidth: measureRow.implicitWidth
                                         + strip.tabList.length * fullPadding
                                         + (strip.tabList.length - 1) * Theme.spacingSmall
    readonly property real fit: naturalWidth <= 0 ? 1
                                : Math.max(minFit, Math.min(1, width / naturalWidth))
    // How many tabs fit in front of the "»" button at the smallest
    // size; all of them while nothing overflows.
    readonly property int shownCount: shownTabs(width, naturalWidth)
    readonly property bool overflowing: shownCount < strip.tabList.length

    function shownTabs(available, natural) {
        const count = strip.tabList.length
        if (natural * minFit <= available)
            return count
        available -= moreButton.implicitWidth
        let used = 0
        for (let i = 0; i < count; ++i) {
            const label = measureRepeater.itemAt(i)
            // A little room for the rounding of the smaller font.
            used += (label ? label.implicitWidth : 0) * minFit * 1.05
                    + Math.floor(fullPadding * minFit)
                    + (i > 0 ? Math.floor(Theme.spacingSmall * minFit) : 0)
            if (used > available)
                return i
        }
        return count
    }

    // The labels at their full size, only measured.
    Row {
        id: measureRow
        opacity: 0
        enabled: false
        Repeater {
            id: measureRepeater
            model: strip.tabList
            delegate: Text {
                required property var modelData
                textFormat: Text.PlainText
                text: modelData.label
                font.pixelSize: strip.fullFontSize
                font.bold: true
                font.letterSpacing: 1.1
            }
        }
    }

    Control {
        id: moreButton
        objectName: "moreTabs"

        // Like a tab: in the accent colour while the current tab is
        // one of the menu's.
        readonly property color color: strip.tabList.findIndex(t => t.key === strip.currentTab) >= strip.shownCount
                                       ? Theme.accent
                                       : (moreMenu.visible || moreArea.containsMouse || visualFocus
                                          ? Theme.textPrimary : Theme.textSecondary)

        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        visible: strip.overflowing
        leftPadding: Theme.spacingSmall
        rightPadding: Theme.spacingSmall
        topPadding: 0
        bottomPadding: 0
        focusPolicy: visible ? Qt.StrongFocus : Qt.NoFocus

        contentItem: Text {
            textFormat: Text.PlainText
            text: "»"
            font.pixelSize: strip.fullFontSize
            font.bold: true
            color: moreButton.color
        }

        Accessible.role: Accessible.ButtonMenu
        Accessible.name: qsTr("More tabs")
        Accessible.onPressAction: moreMenu.open()

        Keys.onPressed: (event) => {
            if (strip.isActivationKey(event)) {
                event.accepted = true
                moreMenu.open()
            } else {
                event.accepted = false
            }
        }

        MouseArea {
            id: moreArea
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            // The area takes the press the control would focus on.
            onPressed: moreButton.forceActiveFocus(Qt.MouseFocusReason)
            onClicked: moreMenu.open()
        }

        StyledMenu {
            id: moreMenu
            objectName: "moreTabsMenu"
            y: moreButton.height

            Instantiator {
                model: strip.tabList.slice(strip.shownCount)
                delegate: StyledMenuItem {
                    required property var modelData
                    objectName: "moreTab_" + modelData.key
                    text: modelData.label
                    bold: modelData.key === strip.currentTab
                    onTriggered: strip.tabRequested(modelData.key)
                }
                onObjectAdded: (index, object) => moreMenu.insertItem(index, object)
                onObjectRemoved: (index, object) => moreMenu.removeItem(object)
            }
        }
    }

    Row {
        id: tabRow
        height: parent.height
        spacing: Math.floor(Theme.spacingSmall * strip.fit)

        Repeater {
            model: strip.tabList

            delegate: Control {
                id: tabItem

                required property var modelData
                required property int index
                readonly property bool isCurrent: modelData.key === strip.currentTab

                objectName: "tab_" + modelData.key
                visible: index < strip.shownCount
                width: label.implicitWidth + Math.floor(strip.fullPadding * strip.fit)
                height: tabRow.height
                focusPolicy: Qt.StrongFocus

                Accessible.role: Accessible.PageTab
                Accessible.name: label.text
                Accessible.onPressAction: strip.tabRequested(modelData.key)

                Keys.onPressed: (event) => {
                    if (strip.isActivationKey(event)) {
                        event.accepted = true
                        strip.tabRequested(tabItem.modelData.key)
                    } else {
                        event.accepted = false
                    }
                }

                Text {
                    id: label
                    objectName: "label"
                    anchors.centerIn: parent
                    textFormat: Text.PlainText
                    text: tabItem.modelData.label
                    // Rounded down, so the shrunk row never ends
                    // wider than the strip.
                    font.pixelSize: Math.floor(strip.fullFontSize * strip.fit)
                    font.bold: true
                    font.letterSpacing: 1.1 * strip.fit
                    color: tabItem.isCurrent ? Theme.accent
                                             : (tabArea.containsMouse || tabItem.visualFocus)
                                               ? Theme.textPrimary : Theme.textSecondary
                    Behavior on color {
                        ColorAnimation { duration: Theme.animationDuration }
                    }
                }

                Rectangle {
                    objectName: "marker"
                    visible: tabItem.isCurrent
                    width: label.width
                    height: 3
                    radius: 1.5
                    anchors.horizontalCenter: parent.horizontalCenter
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: 1
                    color: Theme.accent
                }

                MouseArea {
                    id: tabArea
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onPressed: tabItem.forceActiveFocus(Qt.MouseFocusReason)
                    onClicked: strip.tabRequested(tabItem.modelData.key)
                }
            }
        }
    }
}

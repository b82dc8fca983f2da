import QtQuick
import QuarnsLauncher

// The body of the sign-in and registration pages: one card on the page's
// background. A page lower than the card (a small screen, the update banner,
// long messages) scrolls, so no part of the card is out of reach, and
// `reveal` brings an item of the card into sight. It keeps the keyboard
// focus inside the page. What the card shows goes in as its children;
// `bodyHeight` is their height without the card's margins.
FocusScope {
    id: scope
    objectName: "keyScope"
    focus: true

    required property real cardWidth
    required property real bodyHeight
    property real minimumCardHeight: 0
    // Centred while the page holds the card (the sign-in page), else at the
    // top with a wide margin (the registration form).
    property bool centred: false

    default property alias cardContent: card.data

    // Brings an item of the card into sight; others are left alone.
    function reveal(item) {
        let inside = item
        while (inside && inside !== flick.contentItem)
            inside = inside.parent
        if (!inside || !item.visible)
            return
        const top = item.mapToItem(flick.contentItem, 0, 0).y
        const bottom = top + item.height
        const margin = Theme.spacing
        if (top - margin < flick.contentY)
            flick.contentY = Math.max(0, top - margin)
        else if (bottom + margin > flick.contentY + flick.height)
            flick.contentY = Math.min(Math.max(0, flick.contentHeight - flick.height),
                                      bottom + margin - flick.height)
    }

    Flickable {
        id: flick
        objectName: "flick"
        anchors.fill: parent
        contentWidth: width
        contentHeight: scope.centred ? Math.max(height, card.height + 2 * Theme.spacingLarge)
                                     : card.height + 4 * Theme.spacingLarge
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        interactive: contentHeight > height

        Rectangle {
            id: card
            objectName: "card"
            width: scope.cardWidth
            height: Math.max(scope.minimumCardHeight, scope.bodyHeight + 4 * Theme.spacingLarge)
            x: Math.round((flick.width - width) / 2)
            y: scope.centred ? Math.round((flick.contentHeight - height) / 2)
                             : 2 * Theme.spacingLarge
            radius: Theme.borderRadius
            color: Theme.surface
        }
    }
}

import QtQuick

// Keeps the control with the keyboard focus in view of a scrolling area:
// when the focus moves to a control inside `flickable` (Tab, Shift+Tab, a
// control that takes the focus itself) that lies wholly or partly outside
// the visible part, the area scrolls just far enough to show it. A control
// inside a scrolling area of its own (a text box) shows as that area's box.
Item {
    id: reveal

    required property Flickable flickable
    // Room kept above and below the control.
    property real margin: 8

    // The item whose box stands for `item` in the flickable's content, or
    // null when it is not inside the content.
    function boxOf(item) {
        let box = item
        for (let p = item ? item.parent : null; p !== null; p = p.parent) {
            if (p === flickable.contentItem)
                return box
            if (p === flickable)
                return null
            // A scrolling area inside the content: its own box is what shows.
            if (p instanceof Flickable)
                box = p
        }
        return null
    }

    function show(item) {
        const box = boxOf(item)
        if (box === null || !box.visible || box.height <= 0)
            return
        const top = box.mapToItem(flickable.contentItem, 0, 0).y
        const bottom = top + box.height
        const viewTop = flickable.contentY
        const viewBottom = viewTop + flickable.height
        let y = viewTop
        // A control taller than the view shows its top.
        if (top - margin < viewTop || box.height + 2 * margin > flickable.height)
            y = top - margin
        else if (bottom + margin > viewBottom)
            y = bottom + margin - flickable.height
        const lowest = flickable.originY
        const highest = Math.max(lowest, flickable.originY + flickable.contentHeight - flickable.height)
        y = Math.max(lowest, Math.min(highest, y))
        if (y !== flickable.contentY)
            flickable.contentY = y
    }

    visible: false
    width: 0
    height: 0

    Connections {
        target: reveal.Window.window
        function onActiveFocusItemChanged() {
            if (reveal.flickable && reveal.Window.window)
                reveal.show(reveal.Window.window.activeFocusItem)
        }
    }
}

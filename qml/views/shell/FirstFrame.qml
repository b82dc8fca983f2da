import QtQuick

// Says once that a window has shown its first frame, so that work it does
// not need can wait for it: at once for a window that starts hidden, and
// after `fallbackMs` for a window the desktop never lets draw.
QtObject {
    id: watch

    required property Window window
    property int fallbackMs: 1000
    // Becomes true once and stays so.
    property bool shown: false

    property Connections frames: Connections {
        target: watch.window
        enabled: !watch.shown
        function onFrameSwapped() { watch.settle.start() }
    }

    // The swap is announced from the next turn of the event loop. A render
    // loop on the GUI thread (the software renderer) emits it there, and the
    // work waiting for it would otherwise run inside that frame's signal;
    // the threaded render loop delivers it queued anyway.
    property Timer settle: Timer {
        interval: 0
        onTriggered: watch.shown = true
    }

    property Timer fallback: Timer {
        interval: watch.fallbackMs
        running: !watch.shown
        onTriggered: watch.shown = true
    }

    Component.onCompleted: {
        if (!window.visible)
            shown = true
    }
}

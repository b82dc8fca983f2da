import QtQuick
import QtTest
import QuarnsLauncher

// The first-frame watch that the tray and the restore of a stored sign-in
// wait for: it reports after the frame, never inside the frame's own signal,
// and at once for a window that starts hidden.
TestCase {
    id: testCase
    name: "FirstFrame"
    when: windowShown

    Component {
        id: windowComponent
        Window {
            width: 200
            height: 100
            color: "#1a1a2e"
        }
    }

    Component {
        id: watchComponent
        FirstFrame {
            fallbackMs: 60000
        }
    }

    // Records what the watch said while its window's frame signal ran.
    Component {
        id: swapProbe
        Connections {
            property var watch: null
            property var seen: []
            function onFrameSwapped() { seen = seen.concat([watch.shown]) }
        }
    }

    function test_shownAfterTheSwapSignal() {
        const window = createTemporaryObject(windowComponent, testCase, { visible: true })
        const watch = createTemporaryObject(watchComponent, testCase, { window: window })
        // Connected after the watch, so it runs after the watch's own handler
        // within the same emission.
        const probe = createTemporaryObject(swapProbe, testCase, { target: window, watch: watch })
        verify(!watch.shown)
        window.update()
        tryVerify(() => probe.seen.length > 0)
        compare(probe.seen[0], false, "reported inside the frame's signal")
        tryCompare(watch, "shown", true)
    }

    function test_hiddenWindowAtOnce() {
        const window = createTemporaryObject(windowComponent, testCase, { visible: false })
        const watch = createTemporaryObject(watchComponent, testCase, { window: window })
        verify(watch.shown)
    }
}

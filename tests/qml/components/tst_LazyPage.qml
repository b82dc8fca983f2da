import QtQuick
import QtQuick.Layouts
import QtTest
import QuarnsLauncher

TestCase {
    id: testCase
    name: "LazyPage"
    width: 300
    height: 200
    visible: true
    when: windowShown

    property int builds: 0

    Component {
        id: pageContent
        Rectangle {
            property string typed: ""
            color: "steelblue"
            Component.onCompleted: testCase.builds += 1
        }
    }

    // The main window's use: pages in a stack layout, each shown while its
    // index is the current one.
    Component {
        id: stackComponent
        StackLayout {
            property alias first: first
            property alias second: second
            property alias never: never
            width: 300
            height: 200
            currentIndex: 0
            LazyPage {
                id: first
                shown: parent.currentIndex === 0
                sourceComponent: pageContent
            }
            LazyPage {
                id: second
                shown: parent.currentIndex === 1
                sourceComponent: pageContent
            }
            LazyPage {
                id: never
                shown: parent.currentIndex === 2
                sourceComponent: pageContent
            }
        }
    }

    function init() {
        // A binding loop on `active` is the fault this component avoids.
        failOnWarning(/.?/)
        builds = 0
    }

    function test_shown_at_creation_builds_at_once() {
        const stack = createTemporaryObject(stackComponent, testCase)
        verify(stack.first.loadedOnce)
        verify(stack.first.item, "the start page exists without a change of `shown`")
        compare(builds, 1)
    }

    function test_never_shown_is_never_built() {
        const stack = createTemporaryObject(stackComponent, testCase)
        stack.currentIndex = 1
        stack.currentIndex = 0
        verify(!stack.never.loadedOnce)
        compare(stack.never.item, null)
        verify(!stack.never.active)
    }

    function test_built_once_and_kept() {
        const stack = createTemporaryObject(stackComponent, testCase)
        verify(!stack.second.loadedOnce)
        compare(stack.second.item, null)

        stack.currentIndex = 1
        verify(stack.second.loadedOnce)
        const page = stack.second.item
        verify(page)
        page.typed = "half a search"
        compare(builds, 2)

        for (let round = 0; round < 3; ++round) {
            stack.currentIndex = 0
            verify(stack.second.loadedOnce, "loadedOnce never returns to false")
            compare(stack.second.item, page, "hidden, the page stays")
            stack.currentIndex = 1
        }
        compare(stack.second.item, page)
        compare(stack.second.item.typed, "half a search", "with its state")
        compare(builds, 2, "each page was built exactly once")
    }
}

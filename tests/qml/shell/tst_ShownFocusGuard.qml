import QtQuick
import QtTest
import QuarnsLauncher

// The guard that keeps a window's keyboard on what is shown, on its own:
// a focus scope that stays shown while the child that has the keys in it
// is hidden keeps them itself, and never hands them back to that child.
TestCase {
    id: testCase
    name: "ShownFocusGuard"
    width: 300
    height: 200
    visible: true
    when: windowShown

    ShownFocusGuard {}

    Component {
        id: scopeComponent
        FocusScope {
            id: scope
            width: 200
            height: 100
            property alias first: first
            property alias second: second
            property int firstKeys: 0
            property int scopeKeys: 0
            Keys.onPressed: (event) => { ++scope.scopeKeys; event.accepted = true }

            Rectangle {
                id: first
                width: 50
                height: 50
                focus: true
                Keys.onPressed: (event) => { ++scope.firstKeys; event.accepted = true }
            }
            Rectangle {
                id: second
                x: 60
                width: 50
                height: 50
            }
        }
    }

    function test_scopeKeepsTheKeysOffItsHiddenChild() {
        const scope = createTemporaryObject(scopeComponent, testCase)
        verify(scope)
        scope.forceActiveFocus()
        tryVerify(() => scope.first.activeFocus)
        keyClick(Qt.Key_Space)
        compare(scope.firstKeys, 1)

        scope.first.visible = false
        tryVerify(() => !scope.first.activeFocus, 2000, "the hidden child let the keys go")
        verify(scope.activeFocus, "the shown scope has them")
        keyClick(Qt.Key_Space)
        compare(scope.firstKeys, 1)
        compare(scope.scopeKeys, 1)

        // Given the focus again, the scope does not hand it down to the
        // hidden child either.
        scope.forceActiveFocus()
        verify(!scope.first.activeFocus)
        keyClick(Qt.Key_Space)
        compare(scope.firstKeys, 1)
        compare(scope.scopeKeys, 2)

        // Shown again, it takes keys when it is given them.
        scope.first.visible = true
        scope.first.forceActiveFocus()
        keyClick(Qt.Key_Space)
        compare(scope.firstKeys, 2)
    }
}

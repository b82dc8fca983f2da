import QtQuick
import QtTest
import QuarnsLauncher

TestCase {
    id: testCase
    name: "SegmentedChoice"
    width: 400
    height: 200
    visible: true
    when: windowShown

    readonly property var themes: [
        { value: "originalBlue", label: "Original Blue" },
        { value: "dark", label: "Dark" }
    ]

    Component {
        id: choiceComponent
        SegmentedChoice {}
    }

    Component {
        id: spyComponent
        SignalSpy { signalName: "picked" }
    }

    function init() {
        failOnWarning(/.?/)
    }

    function make(properties) {
        const choice = createTemporaryObject(choiceComponent, testCase, properties)
        verify(choice)
        return choice
    }

    // The segments in display order (the Repeater is the last child).
    function segments(choice) {
        const result = []
        for (let i = 0; i < choice.children.length; ++i) {
            if (choice.children[i].isActive !== undefined)
                result.push(choice.children[i])
        }
        return result
    }

    function activeLabels(choice) {
        return segments(choice).filter(s => s.isActive).map(s => s.modelData.label)
    }

    function test_empty_options_make_an_empty_row() {
        const choice = make({})
        compare(segments(choice).length, 0)
        compare(choice.implicitWidth, 0)
    }

    function test_segment_geometry_and_colours() {
        const choice = make({ options: themes, value: "dark" })
        const list = segments(choice)
        compare(list.length, 2)
        compare(choice.spacing, 2)
        for (const segment of list) {
            const caption = segment.children[0]
            compare(segment.width, caption.implicitWidth + 2 * Theme.spacing)
            compare(segment.height, 30)
            compare(segment.radius, Theme.borderRadiusSmall)
            compare(caption.font.pixelSize, Theme.fontSizeSmall)
            compare(caption.font.bold, segment.isActive)
            verify(Qt.colorEqual(caption.color, segment.isActive ? Theme.textPrimary : Theme.textSecondary))
        }
        compare(list[0].modelData.label, "Original Blue", "options in list order")
        compare(list[1].x, list[0].width + 2)
        tryVerify(() => Qt.colorEqual(list[1].color, Theme.accent))
        tryVerify(() => Qt.colorEqual(list[0].color, Theme.backgroundDark))
        mouseMove(list[0], 3, 3)
        tryVerify(() => Qt.colorEqual(list[0].color, Theme.surfaceLight), 1000, "hover")
        mouseMove(list[1], 3, 3)
        wait(Theme.animationDuration + 50)
        verify(Qt.colorEqual(list[1].color, Theme.accent), "the active segment keeps its colour")
    }

    function test_click_reports_but_does_not_choose() {
        const choice = make({ options: themes, value: "originalBlue" })
        const spy = createTemporaryObject(spyComponent, testCase, { target: choice })
        const list = segments(choice)

        mouseClick(list[1])
        compare(spy.count, 1)
        compare(spy.signalArguments[0][0], "dark")
        compare(choice.value, "originalBlue", "the owner writes the value, not the row")
        compare(activeLabels(choice), ["Original Blue"])

        mouseClick(list[0])
        compare(spy.count, 2, "the active option reports a click too")
        compare(spy.signalArguments[1][0], "originalBlue")

        choice.value = "dark"
        compare(activeLabels(choice), ["Dark"], "the highlight follows the value")
    }

    function test_matching_data() {
        return [
            { tag: "no match", options: themes, value: "light", active: [] },
            { tag: "two options with one value",
              options: [{ value: "a", label: "A" }, { value: "a", label: "A again" }, { value: "b", label: "B" }],
              value: "a", active: ["A", "A again"] },
            { tag: "a number option never matches its digits",
              options: [{ value: 24, label: "24 h" }, { value: "6", label: "6 h" }],
              value: "24", active: [] },
            { tag: "a number value arrives as its string",
              options: [{ value: "24", label: "24 h" }, { value: "6", label: "6 h" }],
              value: 24, active: ["24 h"] }
        ]
    }

    function test_matching(data) {
        const choice = make({ options: data.options })
        choice.value = data.value
        compare(activeLabels(choice), data.active)
    }

    function test_new_options_rebuild_the_segments() {
        const choice = make({ options: themes, value: "dark" })
        choice.options = [
            { value: "originalBlue", label: "Original-Blau" },
            { value: "dark", label: "Dunkel" },
            { value: "x", label: "X" }
        ]
        compare(segments(choice).length, 3)
        compare(activeLabels(choice), ["Dunkel"])
    }

    // Asked for, every option is in the Tab order, shows the focus with a
    // frame and reports Space, Return and Enter like a click; the row still
    // never writes `value`.
    function test_keyboard_when_asked() {
        const choice = make({ options: themes, value: "originalBlue", keyboard: true })
        const spy = createTemporaryObject(spyComponent, testCase, { target: choice })
        const list = segments(choice)
        for (const segment of list)
            verify(segment.activeFocusOnTab)
        list[0].forceActiveFocus(Qt.TabFocusReason)
        compare(list[0].border.width, 2)
        verify(Qt.colorEqual(list[0].border.color, Theme.accentHover))
        compare(list[1].border.width, 0)
        keyClick(Qt.Key_Tab)
        verify(list[1].activeFocus)
        keyClick(Qt.Key_Space)
        keyClick(Qt.Key_Return)
        keyClick(Qt.Key_Enter, Qt.KeypadModifier)
        compare(spy.count, 3)
        compare(spy.signalArguments[0][0], "dark")
        compare(choice.value, "originalBlue")
        keyClick(Qt.Key_A)
        compare(spy.count, 3)
    }

    function test_row_takes_no_focus() {
        const choice = make({ options: themes, value: "dark" })
        for (const segment of segments(choice)) {
            verify(!segment.activeFocusOnTab)
            mouseClick(segment)
            verify(!segment.activeFocus)
        }
    }
}

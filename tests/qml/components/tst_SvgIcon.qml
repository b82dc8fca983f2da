import QtQuick
import QtTest
import QuarnsLauncher

TestCase {
    id: testCase
    name: "SvgIcon"
    width: 200
    height: 200
    visible: true
    when: windowShown

    // Black ground, so drawn and empty pixels can be told apart in a grab.
    Rectangle {
        id: ground
        width: 200
        height: 200
        color: "black"

        SvgIcon {
            id: icon
            x: 40
            y: 40
            color: "#ff0000"
        }
    }

    function init() {
        failOnWarning(/.?/)
        icon.path = ""
        icon.size = 24
        icon.lineWidth = 2
        icon.filled = false
        icon.color = "#ff0000"
        icon.width = Qt.binding(() => icon.implicitWidth)
        icon.height = Qt.binding(() => icon.implicitHeight)
    }

    // Colour of the pixel at (x, y) of the icon's grid-scaled square.
    function red(image, x, y) {
        return image.red(icon.x + x, icon.y + y)
    }

    // The grab renders the scene as it is now.
    function grab() {
        return grabImage(ground)
    }

    function test_empty_path_draws_nothing_but_keeps_its_size() {
        icon.size = 30
        compare(icon.implicitWidth, 30)
        compare(icon.implicitHeight, 30)
        const image = grab()
        for (let x = -4; x < 34; x += 2)
            for (let y = -4; y < 34; y += 2)
                compare(red(image, x, y), 0, "pixel " + x + "," + y)
    }

    function test_line_scales_with_size_data() {
        return [
            { tag: "24 px", size: 24 },
            { tag: "48 px", size: 48 },
            { tag: "20 px", size: 20 }
        ]
    }

    function test_line_scales_with_size(data) {
        icon.size = data.size
        icon.path = "M2 12H22"
        const unit = data.size / 24
        const image = grab()
        const mid = Math.floor(12 * unit)
        verify(red(image, mid, mid) > 200, "the line is drawn in the icon's colour")
        compare(image.green(icon.x + mid, icon.y + mid), 0)
        compare(red(image, mid, Math.floor(12 * unit - 2 * unit - 1)), 0, "nothing above the line")
        compare(red(image, mid, Math.ceil(12 * unit + 2 * unit + 1)), 0, "nothing below the line")
        verify(red(image, Math.floor(22.5 * unit), mid) > 0, "the round cap reaches past the end point")
        compare(red(image, Math.ceil(23 * unit), mid), 0, "and ends there")
    }

    function test_filled_uses_odd_even_rule() {
        icon.size = 48
        icon.filled = true
        icon.lineWidth = 6  // no effect in filled mode
        icon.path = "M2 2H22V22H2Z M8 8H16V16H8Z"
        const image = grab()
        verify(red(image, 8, 8) > 200, "the outer ring is filled")
        compare(red(image, 24, 24), 0, "the inner sub-path stays cut out")
        compare(red(image, 47, 47), 0, "no stroke around the area")
    }

    function test_filled_line_has_no_area() {
        icon.filled = true
        icon.path = "M2 12H22"
        const image = grab()
        compare(red(image, 12, 12), 0)
    }

    function test_points_outside_the_grid_are_not_cut_off() {
        icon.path = "M-2 12H26"
        const image = grab()
        verify(red(image, -1, 12) > 200, "drawn left of the item")
        verify(red(image, 24, 12) > 200, "drawn right of the item")
    }

    function test_square_stays_at_top_left_whatever_the_item_size() {
        icon.path = "M2 12H22"
        icon.width = 100
        icon.height = 60
        const image = grab()
        verify(red(image, 12, 12) > 200)
        compare(red(image, 50, 30), 0, "not stretched to the item's size")
    }

    function test_colour_change_repaints() {
        icon.path = "M2 12H22"
        verify(red(grab(), 12, 12) > 200)
        icon.color = "#0000ff"
        const image = grab()
        compare(red(image, 12, 12), 0)
        verify(image.blue(icon.x + 12, icon.y + 12) > 200)
    }

    function test_arcs_and_relative_commands() {
        // A circle of radius 8 around the centre, from two relative arcs.
        icon.size = 48
        icon.path = "M4 12a8 8 0 1 0 16 0a8 8 0 1 0-16 0"
        const image = grab()
        verify(red(image, 8, 24) > 200, "left edge of the circle")
        verify(red(image, 40, 24) > 200, "right edge")
        verify(red(image, 24, 8) > 200, "top")
        compare(red(image, 24, 24), 0, "a line, not an area")
    }
}

import QtQuick
import QuarnsLauncher

// A single-colour icon from SVG path data on a 24 by 24 grid, drawn as a line
// of even width or as a filled area (odd-even rule, round caps and joins).
Item {
    id: icon

    property string path: ""
    property color color: "white"
    property real size: 20
    property real lineWidth: 1.8
    property bool filled: false

    implicitWidth: size
    implicitHeight: size

    SvgPathPainter {
        readonly property real unit: icon.size / 24
        x: -gridMargin * unit
        y: -gridMargin * unit
        width: (24 + 2 * gridMargin) * unit
        height: width
        gridMargin: 4
        path: icon.path
        color: icon.color
        lineWidth: icon.lineWidth
        filled: icon.filled
    }
}

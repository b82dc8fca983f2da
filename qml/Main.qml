import QtQuick
import QtQuick.Controls

ApplicationWindow {
    id: window
    width: 1280
    height: 800
    minimumWidth: 960
    minimumHeight: 600
    visible: !startHidden
    title: "RerideDudaRuvedidi"
    color: "#1a1a2e"
}

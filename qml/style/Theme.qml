pragma Singleton
import QtQuick

// The one style object of the interface. Views read colours, sizes, font
// sizes and durations from here; only `name` is meant to be written (the main
// window binds it to the theme setting). A third palette is one more entry in
// `palettes` with the same 26 keys.
QtObject {
    id: theme

    property string name: "originalBlue"

    readonly property var palettes: ({
        "originalBlue": {
            "background": "#1a1a2e",
            "backgroundLight": "#232342",
            "backgroundDark": "#12122a",
            "surface": "#2a2a4a",
            "surfaceLight": "#3a3a5a",
            "accent": "#00aeff",
            "accentHover": "#33bfff",
            "accentDark": "#0088cc",
            "onAccent": "#ffffff",
            "play": "#00aeff",
            "playHover": "#33bfff",
            "playDark": "#0088cc",
            "textPrimary": "#ffffff",
            "textSecondary": "#a0a0b8",
            "textMuted": "#6a6a8a",
            "online": "#43b581",
            "inGame": "#7289da",
            "offline": "#636b75",
            "error": "#f04747",
            "warning": "#faa61a",
            "success": "#43b581",
            "discord": "#7b86f5",
            "menuBar": "#12122a",
            "sidebarBackground": "#141428",
            "sidebarItemHover": "#232342",
            "sidebarItemActive": "#00aeff"
        },
        "dark": {
            "background": "#141a21",
            "backgroundLight": "#19212a",
            "backgroundDark": "#0e1217",
            "surface": "#1b2530",
            "surfaceLight": "#243a4e",
            "accent": "#1a9fff",
            "accentHover": "#47b2ff",
            "accentDark": "#1378c8",
            "onAccent": "#ffffff",
            "play": "#5ba32b",
            "playHover": "#6fbe36",
            "playDark": "#4a8a22",
            "textPrimary": "#dcdedf",
            "textSecondary": "#8f98a0",
            "textMuted": "#7a8591",
            "online": "#57cbde",
            "inGame": "#90ba3c",
            "offline": "#7a7a7a",
            "error": "#e5534b",
            "warning": "#e5a50a",
            "success": "#5ba32b",
            "discord": "#8c95f6",
            "menuBar": "#0e1217",
            "sidebarBackground": "#11161c",
            "sidebarItemHover": "#1b2530",
            "sidebarItemActive": "#1a9fff"
        }
    })

    // Own entries only: a name such as "constructor" must not pick up a
    // member of the object prototype.
    readonly property var p: Object.prototype.hasOwnProperty.call(palettes, name)
                             ? palettes[name] : palettes.originalBlue

    readonly property QtObject _derived: QtObject {
        id: derived
        readonly property color textOnAccent: theme.p.onAccent
    }

    readonly property color background: p.background
    readonly property color backgroundLight: p.backgroundLight
    readonly property color backgroundDark: p.backgroundDark
    readonly property color surface: p.surface
    readonly property color surfaceLight: p.surfaceLight

    readonly property color accent: p.accent
    readonly property color accentHover: p.accentHover
    readonly property color accentDark: p.accentDark
    // A binding on a property named "on" + an existing property's name is
    // taken for a signal handler and never runs, so this one is an alias.
    readonly property alias onAccent: derived.textOnAccent

    readonly property color play: p.play
    readonly property color playHover: p.playHover
    readonly property color playDark: p.playDark

    readonly property color textPrimary: p.textPrimary
    readonly property color textSecondary: p.textSecondary
    readonly property color textMuted: p.textMuted

    readonly property color online: p.online
    readonly property color inGame: p.inGame
    readonly property color offline: p.offline
    readonly property color error: p.error
    readonly property color warning: p.warning
    readonly property color success: p.success
    readonly property color discord: p.discord

    readonly property color menuBar: p.menuBar
    readonly property color sidebarBackground: p.sidebarBackground
    readonly property color sidebarItem: "transparent"
    readonly property color sidebarItemHover: p.sidebarItemHover
    readonly property color sidebarItemActive: p.sidebarItemActive
    // The navigation bar shares the menu bar's colour.
    readonly property color navBar: p.menuBar

    readonly property int sidebarWidth: 260
    readonly property int topBarHeight: 56
    readonly property int navBarHeight: 64
    readonly property int menuBarHeight: 30
    readonly property int borderRadius: 8
    readonly property int borderRadiusSmall: 4
    readonly property int spacing: 12
    readonly property int spacingSmall: 8
    readonly property int spacingLarge: 24

    readonly property int fontSizeSmall: 12
    readonly property int fontSizeNormal: 14
    readonly property int fontSizeLarge: 18
    readonly property int fontSizeTitle: 24
    readonly property int fontSizeHeader: 32

    readonly property int animationDuration: 200
    readonly property int animationDurationSlow: 400
}

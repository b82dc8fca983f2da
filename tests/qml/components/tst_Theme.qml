import QtQuick
import QtTest
import QuarnsLauncher

TestCase {
    id: testCase
    name: "Theme"

    // key: [originalBlue, dark]
    readonly property var colours: ({
        "background": ["#1a1a2e", "#141a21"],
        "backgroundLight": ["#232342", "#19212a"],
        "backgroundDark": ["#12122a", "#0e1217"],
        "surface": ["#2a2a4a", "#1b2530"],
        "surfaceLight": ["#3a3a5a", "#243a4e"],
        "accent": ["#00aeff", "#1a9fff"],
        "accentHover": ["#33bfff", "#47b2ff"],
        "accentDark": ["#0088cc", "#1378c8"],
        "onAccent": ["#ffffff", "#ffffff"],
        "play": ["#00aeff", "#5ba32b"],
        "playHover": ["#33bfff", "#6fbe36"],
        "playDark": ["#0088cc", "#4a8a22"],
        "textPrimary": ["#ffffff", "#dcdedf"],
        "textSecondary": ["#a0a0b8", "#8f98a0"],
        "textMuted": ["#6a6a8a", "#7a8591"],
        "online": ["#43b581", "#57cbde"],
        "inGame": ["#7289da", "#90ba3c"],
        "offline": ["#636b75", "#7a7a7a"],
        "error": ["#f04747", "#e5534b"],
        "warning": ["#faa61a", "#e5a50a"],
        "success": ["#43b581", "#5ba32b"],
        "discord": ["#7b86f5", "#8c95f6"],
        "menuBar": ["#12122a", "#0e1217"],
        "sidebarBackground": ["#141428", "#11161c"],
        "sidebarItemHover": ["#232342", "#1b2530"],
        "sidebarItemActive": ["#00aeff", "#1a9fff"],
        "navBar": ["#12122a", "#0e1217"]
    })

    readonly property var sizes: ({
        "sidebarWidth": 260, "topBarHeight": 56, "navBarHeight": 64, "menuBarHeight": 30,
        "borderRadius": 8, "borderRadiusSmall": 4, "spacing": 12, "spacingSmall": 8,
        "spacingLarge": 24, "fontSizeSmall": 12, "fontSizeNormal": 14, "fontSizeLarge": 18,
        "fontSizeTitle": 24, "fontSizeHeader": 32, "animationDuration": 200,
        "animationDurationSlow": 400
    })

    // A view's binding, to see that a switch reaches bindings by itself.
    Rectangle {
        id: view
        color: Theme.background
    }

    function init() {
        failOnWarning(/.?/)
    }

    function cleanup() {
        Theme.name = "originalBlue"
    }

    function checkPalette(index, label) {
        for (const key in colours)
            verify(Qt.colorEqual(Theme[key], colours[key][index]),
                   label + ": " + key + " is " + Theme[key] + ", expected " + colours[key][index])
        verify(Qt.colorEqual(Theme.sidebarItem, "transparent"), label + ": sidebarItem")
    }

    function test_default_is_original_blue() {
        compare(Theme.name, "originalBlue")
        checkPalette(0, "default")
        verify(Qt.colorEqual(view.color, "#1a1a2e"))
    }

    function test_palette_data() {
        return [
            { tag: "originalBlue", name: "originalBlue", index: 0 },
            { tag: "dark", name: "dark", index: 1 },
            { tag: "empty name", name: "", index: 0 },
            { tag: "unknown name", name: "light", index: 0 },
            { tag: "letter case counts", name: "Dark", index: 0 },
            { tag: "object prototype member", name: "constructor", index: 0 },
            { tag: "object prototype function", name: "toString", index: 0 }
        ]
    }

    function test_palette(data) {
        Theme.name = data.name
        compare(Theme.name, data.name)
        checkPalette(data.index, data.tag)
        verify(Qt.colorEqual(view.color, colours.background[data.index]))
    }

    function test_switching_changes_every_colour_but_on_accent() {
        Theme.name = "dark"
        const before = {}
        for (const key in colours)
            before[key] = Theme[key].toString()
        for (let round = 0; round < 2; ++round) {
            Theme.name = Theme.name === "dark" ? "originalBlue" : "dark"
            for (const key in colours) {
                const now = Theme[key].toString()
                if (key === "onAccent")
                    compare(now, before[key], key + " stays white")
                else
                    verify(now !== before[key], key + " changes with the palette")
                before[key] = now
            }
            verify(Qt.colorEqual(Theme.navBar, Theme.menuBar))
            verify(Qt.colorEqual(Theme.sidebarItem, "transparent"))
            for (const size in sizes)
                compare(Theme[size], sizes[size], size)
        }
    }

    function test_only_name_is_writable() {
        for (const key of ["background", "accent", "spacing", "p", "palettes"]) {
            let threw = false
            try {
                Theme[key] = key === "spacing" ? 1 : "#000000"
            } catch (e) {
                threw = true
            }
            verify(threw, key + " is read-only")
        }
        compare(Theme.spacing, 12)
        verify(Qt.colorEqual(Theme.background, "#1a1a2e"))
    }
}

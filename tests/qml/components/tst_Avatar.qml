import QtQuick
import QtTest
import QuarnsLauncher

TestCase {
    id: testCase
    name: "Avatar"
    width: 300
    height: 300
    visible: true
    when: windowShown

    Component {
        id: avatarComponent
        Avatar {}
    }

    function init() {
        failOnWarning(/.?/)
    }

    function cleanup() {
        Theme.name = "originalBlue"
    }

    function make(properties) {
        const avatar = createTemporaryObject(avatarComponent, testCase, properties)
        verify(avatar)
        return avatar
    }

    function test_initial_data() {
        return [
            { tag: "lower-case letter", name: "quinn", letter: "Q" },
            { tag: "empty name", name: "", letter: "?" },
            { tag: "accented letter", name: "élan", letter: "É" },
            { tag: "letter outside the BMP", name: "\u{1D49C}lice", letter: "\u{1D49C}" },
            { tag: "emoji", name: "\u{1F600}\u{1F600}", letter: "\u{1F600}" },
            { tag: "markup stays text", name: "<b>bold</b>", letter: "<" },
            { tag: "digit", name: "42", letter: "4" },
            { tag: "name in brackets", name: "(Quinn)", letter: "Q" },
            { tag: "German quotes", name: "\u201EQuinn\u201C", letter: "Q" },
            { tag: "only brackets", name: "((", letter: "(" }
        ]
    }

    function test_initial(data) {
        const avatar = make({ name: data.name })
        const initial = findChild(avatar, "initial")
        compare(initial.text, data.letter)
        compare(initial.textFormat, Text.PlainText)
        verify(initial.visible)
        verify(Qt.colorEqual(initial.color, "white"))
        verify(initial.font.bold)
        compare(initial.style, Text.Raised)
        verify(Qt.colorEqual(initial.styleColor, "#80000000"))
    }

    function test_initial_follows_the_name() {
        const avatar = make({ name: "anna" })
        const initial = findChild(avatar, "initial")
        compare(initial.text, "A")
        avatar.name = "bo"
        compare(initial.text, "B")
        avatar.name = ""
        compare(initial.text, "?")
    }

    // A player without a visible name has no letter: the stand-in the
    // services put in the name's place is no name, in either language.
    function test_noLetterWithoutAVisibleName() {
        const avatar = make({ name: "(no visible name)" })
        const initial = findChild(avatar, "initial")
        compare(initial.text, "")
        verify(!initial.visible)
        verify(findChild(avatar, "roundPicture").visible || findChild(avatar, "defaultPicture").visible)
        verify(qmlTest.setLanguage("de"))
        try {
            avatar.name = "(kein sichtbarer Name)"
            compare(initial.text, "")
            verify(!initial.visible)
            avatar.name = "Kai"
            compare(initial.text, "K")
            verify(initial.visible)
        } finally {
            qmlTest.setLanguage("en")
        }
    }

    function test_sizes_data() {
        return [
            { tag: "20", size: 20, letter: 9, dot: 8 },
            { tag: "28", size: 28, letter: 13, dot: 9 },
            { tag: "32", size: 32, letter: 14, dot: 10 },
            { tag: "34", size: 34, letter: 15, dot: 11 },
            { tag: "40", size: 40, letter: 18, dot: 13 },
            { tag: "44", size: 44, letter: 20, dot: 14 },
            { tag: "72", size: 72, letter: 32, dot: 23 },
            { tag: "112", size: 112, letter: 50, dot: 36 }
        ]
    }

    function test_sizes(data) {
        const avatar = make({ size: data.size, name: "x", status: "online" })
        compare(avatar.implicitWidth, data.size)
        compare(avatar.implicitHeight, data.size)
        compare(findChild(avatar, "initial").font.pixelSize, data.letter)
        const dot = findChild(avatar, "statusDot")
        compare(dot.width, data.dot)
        compare(dot.height, data.dot)
        compare(dot.x + dot.width, data.size + 1, "1 px beyond the right edge")
        compare(dot.y + dot.height, data.size + 1, "1 px beyond the bottom edge")
        compare(findChild(avatar, "ownPicture").sourceSize.width, 2 * data.size)
        compare(findChild(avatar, "defaultPicture").sourceSize.width, 128)
    }

    function test_status_dot_data() {
        return [
            { tag: "online", status: "online", visible: true, colour: "online" },
            { tag: "offline", status: "offline", visible: true, colour: "offline" },
            { tag: "in game", status: "in_game", visible: true, colour: "offline" },
            { tag: "none", status: "", visible: false }
        ]
    }

    function test_status_dot(data) {
        for (const palette of ["originalBlue", "dark"]) {
            Theme.name = palette
            const avatar = make({ status: data.status })
            const dot = findChild(avatar, "statusDot")
            compare(dot.visible, data.visible)
            if (!data.visible)
                continue
            verify(Qt.colorEqual(dot.color, Theme[data.colour]), palette)
            compare(dot.border.width, 2)
            verify(Qt.colorEqual(dot.border.color, Theme.navBar), palette)
        }
    }

    // Which picture is on screen: through the round mask where shaders
    // exist, directly on the software renderer.
    function shownPicture(avatar) {
        if (avatar.canMask)
            return findChild(avatar, "roundPicture").source.objectName
        const own = findChild(avatar, "ownPicture").visible
        const standard = findChild(avatar, "defaultPicture").visible
        verify(own !== standard, "exactly one picture is shown")
        return own ? "ownPicture" : "defaultPicture"
    }

    function test_own_picture_replaces_the_default() {
        const avatar = make({ name: "quinn", size: 40, url: "qrc:/branding/app-64.png" })
        const initial = findChild(avatar, "initial")
        tryCompare(avatar, "hasOwnPicture", true)
        verify(!initial.visible, "no letter over the own picture")
        compare(shownPicture(avatar), "ownPicture")

        // A new address shows the default with the letter until it is ready.
        avatar.url = "qrc:/branding/app-96.png"
        compare(avatar.hasOwnPicture, false)
        verify(initial.visible)
        compare(shownPicture(avatar), "defaultPicture")
        tryCompare(avatar, "hasOwnPicture", true)
        compare(shownPicture(avatar), "ownPicture")

        avatar.url = ""
        compare(avatar.hasOwnPicture, false)
        verify(initial.visible)
        compare(shownPicture(avatar), "defaultPicture")
    }

    function test_failed_picture_shows_the_default() {
        ignoreWarning(/Cannot open/)
        const avatar = make({ name: "quinn", url: "qrc:/branding/no-such-picture.png" })
        const own = findChild(avatar, "ownPicture")
        tryCompare(own, "status", Image.Error)
        compare(avatar.hasOwnPicture, false)
        verify(findChild(avatar, "initial").visible)
        compare(shownPicture(avatar), "defaultPicture")
        compare(findChild(avatar, "defaultPicture").status, Image.Ready)
    }
}

import QtQuick
import QtTest
import QuarnsLauncher

// The achievements section on its own: each tile's look by its state (the
// veil on a secret one the player does not hold), the texts' limits, the
// flow of the tiles and the empty line.
TestCase {
    id: testCase
    name: "Achievements"
    width: 1000
    height: 800
    visible: true
    when: windowShown

    Component {
        id: sectionComponent
        AchievementsSection {
            width: 880
            entries: []
            waiting: false
            unlockedCount: 0
            totalCount: 0
        }
    }

    function cleanup() {
        qmlTest.setLanguage("en")
    }

    function tilesOf(section) {
        const flow = findChild(section, "achievementTiles")
        const out = []
        for (let i = 0; i < flow.children.length; ++i) {
            if (flow.children[i].hasOwnProperty("isUnlocked"))
                out.push(flow.children[i])
        }
        return out
    }

    function oneTile(entry) {
        const section = createTemporaryObject(sectionComponent, testCase, { entries: [entry] })
        verify(section)
        const tiles = tilesOf(section)
        compare(tiles.length, 1)
        return tiles[0]
    }

    function test_look_by_state_data() {
        return [
            { tag: "unlocked", entry: { title: "welcome", description: "Signed in once", xp: 50,
                                        unlocked: true },
              opacity: 1, badge: "W", title: "welcome", description: "Signed in once",
              xp: "+50 XP", strong: true },
            { tag: "locked", entry: { title: "Squad", description: "Play with three friends", xp: 100,
                                      unlocked: false },
              opacity: 0.5, badge: "S", title: "Squad", description: "Play with three friends",
              xp: "+100 XP", strong: false },
            { tag: "locked and secret", entry: { title: "Night owl", description: "Play at 3 am",
                                                 xp: 30, unlocked: false, secret: true },
              opacity: 0.5, badge: "?", title: "Secret", description: "", xp: "+30 XP",
              strong: false },
            { tag: "secret but unlocked", entry: { title: "Night owl", description: "Play at 3 am",
                                                   xp: 30, unlocked: true, secret: true },
              opacity: 1, badge: "N", title: "Night owl", description: "Play at 3 am",
              xp: "+30 XP", strong: true },
            { tag: "no title, no points", entry: { unlocked: true },
              opacity: 1, badge: "?", title: "", description: "", xp: "+0 XP", strong: true },
            { tag: "digit first, missing flags", entry: { title: "3 wins", secret: "yes" },
              opacity: 0.5, badge: "3", title: "3 wins", description: "", xp: "+0 XP",
              strong: false },
        ]
    }

    function test_look_by_state(data) {
        const tile = oneTile(data.entry)
        compare(tile.opacity, data.opacity)
        compare(findChild(tile, "badgeText").text, data.badge)
        compare(findChild(tile, "tileTitle").text, data.title)
        compare(findChild(tile, "tileDescription").text, data.description)
        compare(findChild(tile, "tileXp").text, data.xp)
        const strong = data.strong ? Theme.textPrimary : Theme.textMuted
        verify(Qt.colorEqual(findChild(tile, "badgeText").color, strong))
        verify(Qt.colorEqual(findChild(tile, "tileTitle").color, strong))
        verify(Qt.colorEqual(findChild(tile, "tileDescription").color, Theme.textMuted))
        verify(Qt.colorEqual(findChild(tile, "tileXp").color,
                             data.strong ? Theme.success : Theme.textMuted))
        compare(tile.width, 220)
        compare(tile.height, 84)
        verify(Qt.colorEqual(tile.color, Theme.backgroundDark))
    }

    // A secret one stays veiled in German too, its points shown.
    function test_veil_in_german() {
        qmlTest.setLanguage("de")
        const tile = oneTile({ title: "Night owl", xp: 30, secret: true })
        compare(findChild(tile, "tileTitle").text, "Geheim")
        compare(findChild(tile, "tileXp").text, "+30 EP")
        compare(findChild(tile, "badgeText").text, "?")
    }

    // A long title ends in "…" on its line; a long description takes two
    // lines and ends in "…".
    function test_long_texts() {
        const tile = oneTile({ title: "A title far too long for the narrow tile of an achievement",
                               description: "A description that goes on and on about what one has "
                                            + "to do, much longer than two lines of the tile can hold",
                               unlocked: true })
        const title = findChild(tile, "tileTitle")
        const description = findChild(tile, "tileDescription")
        verify(title.truncated)
        compare(title.lineCount, 1)
        verify(description.truncated)
        compare(description.lineCount, 2)
        verify(description.y + description.height <= tile.height)
    }

    // Three tiles to a row of 880 px: the fourth starts the second row.
    function test_flow_and_empty_line() {
        const entries = []
        for (let i = 0; i < 5; ++i)
            entries.push({ title: "T" + i, unlocked: i % 2 === 0 })
        const section = createTemporaryObject(sectionComponent, testCase, { entries: entries })
        const tiles = tilesOf(section)
        compare(tiles.length, 5)
        // Laid out at the section's width (a first pass may see none).
        tryVerify(() => tiles[2].y === tiles[0].y && tiles[3].y > tiles[0].y)
        compare(tiles[3].x, 0)
        compare(tiles[1].x, 220 + Theme.spacingSmall)
        verify(!findChild(section, "achievementsEmpty").visible)

        section.entries = []
        verify(findChild(section, "achievementsEmpty").visible)
        compare(findChild(section, "achievementsEmpty").text, "No achievements yet.")
        section.waiting = true
        verify(!findChild(section, "achievementsEmpty").visible)
        section.waiting = false
        section.unlockedCount = 2
        section.totalCount = 9
        compare(findChild(section, "achievementsHeading").text, "Achievements (2/9)")
    }
}

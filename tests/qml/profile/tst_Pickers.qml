import QtQuick
import QtTest
import QuarnsLauncher

// The banner, title and frame pickers on the own profile against the real
// progress service and the devserver: the header changes only once the
// server has stored the choice; locked rows do nothing; sizes and notes.
TestCase {
    id: testCase
    name: "Pickers"
    width: 1000
    height: 3000
    visible: true
    when: windowShown

    property int me: 0

    Component {
        id: pageComponent
        ProfileView {
            width: testCase.width
            height: testCase.height
        }
    }

    Component {
        id: hostComponent
        Item {
            property alias banner: banner
            property alias cosmetic: cosmetic
            BannerPicker { id: banner }
            CosmeticPicker { id: cosmetic }
        }
    }

    Component { id: bannerComponent; BannerPicker {} }
    Component { id: cosmeticComponent; CosmeticPicker {} }

    SignalSpy {
        id: bannersSpy
        target: progressService
        signalName: "bannersChanged"
    }

    SignalSpy {
        id: cosmeticsSpy
        target: progressService
        signalName: "cosmeticsChanged"
    }

    function initTestCase() {
        me = dev.addUser("Picky", "PICKY#0001")
        // Level 10: some of each kind unlocked, others locked.
        dev.setXp(me, 5000)
        dev.grantCosmetic(me, "founder")
        dev.signIn(me)
        progressService.fetchProgress()
    }

    function cleanup() {
        dev.release()
        dev.clearOverrides()
    }

    function items(list) {
        const out = []
        for (let i = 0; i < list.length; ++i)
            out.push(list[i])
        return out
    }

    // A control once it stands where it is drawn: rows and buttons made or
    // shown just now are placed by their lists, rows and layouts at the next
    // polish, and a click before that lands on whatever is drawn there.
    function placed(item) {
        const chain = []
        for (let p = item; p !== null; p = p.parent)
            chain.push(p)
        tryVerify(() => chain.every(p => !isPolishScheduled(p)), 5000, "placed")
        return item
    }

    function child(item, name) {
        const found = findChild(item, name)
        verify(found !== null, "no item " + name)
        return found
    }

    function openOwnPage() {
        const page = createTemporaryObject(pageComponent, testCase, { "userId": 0 })
        tryCompare(page, "loading", false)
        return page
    }

    // Opens a picker and waits for its fresh list, which rebuilds the rows.
    function openPicker(page, button, pickerName) {
        const picker = child(page, pickerName)
        const spy = pickerName === "bannerPicker" ? bannersSpy : cosmeticsSpy
        spy.clear()
        mouseClick(placed(child(page, button)))
        tryCompare(picker, "opened", true)
        spy.wait()
        return picker
    }

    function rowOf(picker, list, key, prefix) {
        tryVerify(() => list().some(e => e.key === key))
        const index = list().findIndex(e => e.key === key)
        tryVerify(() => findChild(picker.contentItem, prefix + index) !== null, 5000,
                  "row " + key)
        return child(picker.contentItem, prefix + index)
    }

    function test_headerChangesOnlyAfterTheSave_data() {
        return [
            { tag: "banner", button: "changeBannerButton", picker: "bannerPicker",
              method: "PUT", path: "/api/profile/banner", key: "forest", prefix: "bannerRow",
              list: () => progressService.banners,
              shown: (page) => page.banner.from.toString() === "#134e5e" },
            { tag: "title", button: "changeTitleButton", picker: "titlePicker",
              method: "PUT", path: "/api/profile/cosmetic", key: "rookie", prefix: "cosmeticRow",
              list: () => progressService.titles,
              shown: (page) => child(page, "titleText").visible
                               && child(page, "titleText").text === "Rookie" },
            { tag: "frame", button: "changeFrameButton", picker: "framePicker",
              method: "PUT", path: "/api/profile/cosmetic", key: "silver", prefix: "cosmeticRow",
              list: () => progressService.frames,
              shown: (page) => child(page, "frameRing").visible
                               && child(page, "frameRing").border.color.toString() === "#c0c0c0" },
        ]
    }

    function test_headerChangesOnlyAfterTheSave(data) {
        const page = openOwnPage()
        verify(!data.shown(page))
        const picker = openPicker(page, data.button, data.picker)
        const row = rowOf(picker, data.list, data.key, data.prefix)
        dev.hold(data.method, data.path)
        dev.clearRequests()
        mouseClick(placed(row))
        tryCompare(picker, "visible", false)
        tryVerify(() => dev.heldCount(data.method, data.path) === 1)
        wait(100)
        compare(dev.requests("/api/users/" + me + "/profile").length, 0,
                "no reload before the choice is stored")
        verify(!data.shown(page))

        dev.release()
        tryVerify(() => data.shown(page), 5000)
        compare(dev.requests("/api/users/" + me + "/profile").length, 1)
    }

    function test_lockedRowsDoNothing() {
        const page = openOwnPage()
        const picker = openPicker(page, "changeTitleButton", "titlePicker")
        const row = rowOf(picker, () => progressService.titles, "veteran", "cosmeticRow")
        compare(row.opacity, 0.5)
        compare(child(row, "noteText").text, "From level 20")
        dev.clearRequests()
        mouseClick(placed(row))
        verify(picker.opened)
        compare(dev.requests("/api/profile/cosmetic").length, 0)

        const retired = rowOf(picker, () => progressService.titles, "founder", "cosmeticRow")
        compare(child(retired, "noteText").text, "No longer available — yours to keep")
        const grant = rowOf(picker, () => progressService.titles, "tester", "cosmeticRow")
        compare(child(grant, "noteText").text, "Awarded in Quarns Arena")
        picker.close()

        const banners = openPicker(page, "changeBannerButton", "bannerPicker")
        dev.clearRequests()
        const locked = rowOf(banners, () => progressService.banners, "nebula", "bannerRow")
        compare(locked.opacity, 0.5)
        compare(child(locked, "requirementText").text, "From level 30")
        mouseClick(placed(locked))
        verify(banners.opened)
        compare(dev.requests("/api/profile/banner").length, 0)
        banners.close()
    }

    // As wide as the item that hosts them allows, less 40 px, at most 480;
    // 440 without a host. Drawn on the surface colour, centred on the window.
    function test_width_and_colour_data() {
        return [ { tag: "300 px host", host: 300, width: 260 },
                 { tag: "1000 px host", host: 1000, width: 480 } ]
    }

    function test_width_and_colour(data) {
        const host = createTemporaryObject(hostComponent, testCase, { "width": data.host })
        for (const picker of [host.banner, host.cosmetic]) {
            compare(picker.width, data.width)
            verify(Qt.colorEqual(picker.background.color, Theme.surface))
            compare(picker.background.border.color, Theme.surfaceLight)
            compare(picker.background.radius, Theme.borderRadius)
        }
        bannersSpy.clear()
        host.banner.open()
        tryCompare(host.banner, "opened", true)
        // Its fetch is answered here, not in a later test.
        bannersSpy.wait()
        const centre = host.banner.contentItem.mapToItem(null, 0, 0)
        fuzzyCompare(centre.x - host.banner.leftPadding, (testCase.width - data.width) / 2, 1)
        host.banner.close()
        tryCompare(host.banner, "visible", false)
    }

    function test_width_without_host() {
        compare(createTemporaryObject(bannerComponent, null).width, 440)
        compare(createTemporaryObject(cosmeticComponent, null).width, 440)
    }

    // Six banners scroll in 360 px; five titles or frames fit in 312 px.
    function test_listHeights_data() {
        return [
            { tag: "banners", picker: "bannerPicker", button: "changeBannerButton",
              list: "bannerList", height: 360, rows: () => progressService.banners.length, count: 6 },
            { tag: "titles", picker: "titlePicker", button: "changeTitleButton",
              list: "cosmeticList", height: 312, rows: () => progressService.titles.length, count: 5 },
            { tag: "frames", picker: "framePicker", button: "changeFrameButton",
              list: "cosmeticList", height: 312, rows: () => progressService.frames.length, count: 5 },
        ]
    }

    function test_listHeights(data) {
        const page = openOwnPage()
        const picker = child(page, data.picker)
        mouseClick(placed(child(page, data.button)))
        tryCompare(picker, "opened", true)
        tryVerify(() => data.rows() === data.count)
        const list = child(picker.contentItem, data.list)
        tryCompare(list, "height", data.height)
        picker.close()
    }

    // The first row takes the title away; it is marked while none is chosen.
    function test_noTitleRow() {
        const page = openOwnPage()
        const picker = child(page, "titlePicker")
        mouseClick(placed(child(page, "changeTitleButton")))
        tryCompare(picker, "opened", true)
        cosmeticsSpy.clear()
        mouseClick(placed(child(picker.contentItem, "noneRow")))
        tryCompare(picker, "visible", false)
        // A reload asked for earlier may come first; the choice shows once
        // the server stored it.
        tryCompare(progressService, "selectedTitle", "")
        tryVerify(() => !child(page, "titleText").visible)
        mouseClick(placed(child(page, "changeTitleButton")))
        tryCompare(picker, "opened", true)
        verify(child(picker.contentItem, "noneSelectedMark").visible)
        picker.close()
    }
}

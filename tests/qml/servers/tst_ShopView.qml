import QtQuick
import QtTest
import QuarnsLauncher

// The shop page: the shop address comes from the configured API host; the
// button opens it in the browser, and without a usable host neither the
// button nor the address line is shown.
TestCase {
    id: testCase
    name: "ShopView"
    width: 900
    height: 700
    visible: true
    when: windowShown

    Component {
        id: viewComponent
        ShopView {
            width: testCase.width
            height: testCase.height
        }
    }

    function init() {
        serversTest.reset()
        qmlTest.setLanguage("en")
    }
    function cleanup() {
        serversTest.reset()
        qmlTest.setLanguage("en")
    }

    function test_address_data() {
        return [
            { tag: "api host", api: "https://api.example.org:8443/v1", address: "https://shop.example.org" },
            { tag: "www host", api: "https://www.quarns.net", address: "https://shop.quarns.net" },
            { tag: "loopback", api: "http://127.0.0.1:8080", address: "" },
            { tag: "localhost", api: "http://localhost:8080", address: "" },
            { tag: "IPv6", api: "http://[::1]:8080", address: "" }
        ]
    }
    function test_address(data) {
        serversTest.setApiAddress(data.api)
        const view = createTemporaryObject(viewComponent, testCase)
        compare(view.shopAddress, data.address)
        const button = findChild(view, "shopButton")
        const line = findChild(view, "shopAddressLine")
        compare(button.visible, data.address !== "")
        compare(line.visible, data.address !== "")
        if (data.address === "")
            return
        compare(line.text, data.address.replace("https://", ""))
        mouseClick(button)
        compare(serversTest.encodedOpenedUrls(), [data.address])
        // Worked out once: a later change of the API address changes nothing.
        serversTest.setApiAddress("https://api.other.example")
        compare(view.shopAddress, data.address)
    }

    function test_narrowPageAndGerman() {
        const view = createTemporaryObject(viewComponent, testCase)
        view.width = 400
        const explanation = findChild(view, "shopExplanation")
        compare(explanation.width, 400 - 4 * 24)
        verify(explanation.lineCount > 2)
        qmlTest.setLanguage("de")
        compare(findChild(view, "shopTitle").text, "Der Shop kommt bald")
        compare(findChild(view, "shopButton").text, "Shop im Browser öffnen")
    }
}

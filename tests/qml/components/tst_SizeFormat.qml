import QtQuick
import QtTest
import QuarnsLauncher

// The one way the views write amounts of data and transfer rates: kB below a
// megabyte, MB below a gigabyte, GB above, the decimal mark of the interface
// language, and never 0 for something that is not nothing.
TestCase {
    id: testCase
    name: "SizeFormat"

    // A view's binding, to see that a language switch reaches it by itself.
    Text {
        id: shown
        text: SizeFormat.size(700 * 1048576)
    }

    function init() {
        failOnWarning(/.?/)
    }

    function cleanup() {
        qmlTest.setLanguage("en")
    }

    readonly property real kB: 1024
    readonly property real mB: 1048576
    readonly property real gB: 1073741824

    function test_sizes_data() {
        return [
            { tag: "nothing", bytes: 0, en: "0 kB", de: "0 kB" },
            { tag: "negative", bytes: -5, en: "0 kB", de: "0 kB" },
            { tag: "not a number", bytes: undefined, en: "0 kB", de: "0 kB" },
            { tag: "a few bytes", bytes: 3, en: "1 kB", de: "1 kB" },
            { tag: "3 kB", bytes: 3 * kB, en: "3 kB", de: "3 kB" },
            // 65 % of 0.1 MB: no longer "0.1 MB / 0.1 MB".
            { tag: "65 % of 0.1 MB", bytes: 0.065 * mB, en: "67 kB", de: "67 kB" },
            { tag: "0.1 MB", bytes: 0.1 * mB, en: "102 kB", de: "102 kB" },
            { tag: "just under 1 MB", bytes: mB - 1, en: "1.0 MB", de: "1,0 MB" },
            { tag: "1 MB", bytes: mB, en: "1.0 MB", de: "1,0 MB" },
            { tag: "1.5 MB", bytes: 1.5 * mB, en: "1.5 MB", de: "1,5 MB" },
            { tag: "700 MB", bytes: 700 * mB, en: "700.0 MB", de: "700,0 MB" },
            { tag: "just under 1 GB", bytes: 1023.96 * mB, en: "1.00 GB", de: "1,00 GB" },
            { tag: "1023.9 MB", bytes: 1023.9 * mB, en: "1,023.9 MB", de: "1.023,9 MB" },
            { tag: "1.5 GB", bytes: 1.5 * gB, en: "1.50 GB", de: "1,50 GB" },
            { tag: "42.25 GB", bytes: 42.25 * gB, en: "42.25 GB", de: "42,25 GB" }
        ]
    }

    function test_sizes(data) {
        compare(SizeFormat.size(data.bytes, "en"), data.en)
        compare(SizeFormat.size(data.bytes, "de"), data.de)
    }

    function test_rates_data() {
        return [
            { tag: "no figure", rate: -1, en: "", de: "" },
            { tag: "standing", rate: 0, en: "0 kB/s", de: "0 kB/s" },
            { tag: "a trickle", rate: 20, en: "1 kB/s", de: "1 kB/s" },
            // 3 kB/s used to read "0.00 MB/s".
            { tag: "3 kB/s", rate: 3 * kB, en: "3 kB/s", de: "3 kB/s" },
            { tag: "500 kB/s", rate: 500 * kB, en: "500 kB/s", de: "500 kB/s" },
            { tag: "2.5 MB/s", rate: 2.5 * mB, en: "2.5 MB/s", de: "2,5 MB/s" },
            { tag: "120 MB/s", rate: 120 * mB, en: "120.0 MB/s", de: "120,0 MB/s" },
            { tag: "1.2 GB/s", rate: 1.2 * gB, en: "1.20 GB/s", de: "1,20 GB/s" }
        ]
    }

    function test_rates(data) {
        compare(SizeFormat.rate(data.rate, "en"), data.en)
        compare(SizeFormat.rate(data.rate, "de"), data.de)
    }

    // Without a language the interface language counts, and a binding
    // follows a switch.
    function test_interface_language() {
        verify(qmlTest.setLanguage("en"))
        compare(SizeFormat.size(1.5 * mB), "1.5 MB")
        compare(SizeFormat.formatBytes(1.5 * mB), "1.5 MB")
        compare(shown.text, "700.0 MB")
        verify(qmlTest.setLanguage("de"))
        compare(SizeFormat.size(1.5 * mB), "1,5 MB")
        compare(SizeFormat.rate(2.5 * mB), "2,5 MB/s")
        compare(shown.text, "700,0 MB")
    }
}

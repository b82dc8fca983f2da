import QtQuick
import QtTest
import QuarnsLauncher

// The age of a server time on the profile page, with "now" fixed: the
// boundaries from 59 seconds to seven days, times in the future, text that
// is no time, and the forms the API server sends.
TestCase {
    id: testCase
    name: "Wann"
    when: windowShown

    // 2026-03-10T12:00:00Z
    readonly property real fixedNow: Date.UTC(2026, 2, 10, 12, 0, 0)

    Component {
        id: pageComponent
        ProfileView {
            width: 800
            height: 600
            userId: 0
        }
    }

    function isoAt(secondsBefore) {
        return new Date(fixedNow - secondsBefore * 1000).toISOString()
    }

    function test_boundaries_data() {
        return [
            { tag: "59 s", ago: 59, expected: "just now" },
            { tag: "60 s", ago: 60, expected: "1 min ago" },
            { tag: "3599 s", ago: 3599, expected: "59 min ago" },
            { tag: "3600 s", ago: 3600, expected: "1 h ago" },
            { tag: "86399 s", ago: 86399, expected: "23 h ago" },
            { tag: "86400 s", ago: 86400, expected: "1 d ago" },
            { tag: "7 d less 1 s", ago: 7 * 86400 - 1, expected: "6 d ago" },
            { tag: "future", ago: -300, expected: "just now" },
        ]
    }

    function test_boundaries(data) {
        const page = createTemporaryObject(pageComponent, testCase,
                                           { "now": () => testCase.fixedNow })
        compare(page.wann(isoAt(data.ago)), data.expected)
    }

    function test_sevenDaysIsADate() {
        const page = createTemporaryObject(pageComponent, testCase,
                                           { "now": () => testCase.fixedNow })
        const then = new Date(fixedNow - 7 * 86400 * 1000)
        compare(page.wann(isoAt(7 * 86400)), then.getDate() + " Mar 2026")
        verify(qmlTest.setLanguage("de"))
        try {
            compare(page.wann(isoAt(7 * 86400)), "0" + then.getDate() + ".03.2026")
        } finally {
            qmlTest.setLanguage("en")
        }
    }

    // The server's own forms: microseconds, "Z", offsets with and without a
    // colon, no zone (UTC), and a fraction that would round up into the next
    // second. A JavaScript Date reads some of them as NaN.
    function test_serverForms_data() {
        return [
            { tag: "microseconds Z", iso: "2026-03-10T11:58:00.999999Z", expected: "1 min ago" },
            { tag: "nanoseconds Z", iso: "2026-03-10T11:59:00.123456789Z", expected: "just now" },
            { tag: "offset colon", iso: "2026-03-10T09:55:00.000000-02:00", expected: "5 min ago" },
            { tag: "offset plain", iso: "2026-03-10T06:00:00-0500", expected: "1 h ago" },
            { tag: "negative offset into future", iso: "2026-03-10T11:00:00-02:00", expected: "just now" },
            { tag: "no zone", iso: "2026-03-10T11:00:00", expected: "1 h ago" },
            { tag: "space separator", iso: "2026-03-09 12:00:00Z", expected: "1 d ago" },
            { tag: "fraction at the minute edge", iso: "2026-03-10T11:59:00.999999Z", expected: "just now" },
        ]
    }

    function test_serverForms(data) {
        const page = createTemporaryObject(pageComponent, testCase,
                                           { "now": () => testCase.fixedNow })
        compare(page.wann(data.iso), data.expected)
    }

    function test_garbage_data() {
        return [
            { tag: "empty", iso: "" },
            { tag: "words", iso: "yesterday" },
            { tag: "undefined", iso: undefined },
            { tag: "number", iso: 12 },
            { tag: "31 February", iso: "2026-02-31T10:00:00Z" },
            { tag: "hour 25", iso: "2026-03-10T25:00:00Z" },
            { tag: "trailing text", iso: "2026-03-10T11:00:00Z and more" },
        ]
    }

    function test_garbage(data) {
        const page = createTemporaryObject(pageComponent, testCase,
                                           { "now": () => testCase.fixedNow })
        compare(page.wann(data.iso), "")
    }

    function test_german() {
        const page = createTemporaryObject(pageComponent, testCase,
                                           { "now": () => testCase.fixedNow })
        verify(qmlTest.setLanguage("de"))
        try {
            compare(page.wann(isoAt(30)), "gerade eben")
            compare(page.wann(isoAt(120)), "vor 2 Min.")
            compare(page.wann(isoAt(7200)), "vor 2 Std.")
            compare(page.wann(isoAt(3 * 86400)), "vor 3 T.")
        } finally {
            qmlTest.setLanguage("en")
        }
    }
}

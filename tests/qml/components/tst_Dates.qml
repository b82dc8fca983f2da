import QtQuick
import QtTest
import QuarnsLauncher

// The one date helper of the views: the patterns of both interface
// languages whatever the system's locale, the server's time forms, bare
// days, text that is no date, and bindings that follow a language switch.
TestCase {
    id: testCase
    name: "Dates"

    // A view's binding, to see that a switch reaches bindings by itself.
    Text {
        id: shown
        text: Dates.day("2026-12-14")
    }

    function init() {
        failOnWarning(/.?/)
    }

    function cleanup() {
        qmlTest.setLanguage("en")
        qmlTest.setSystemLocale("C")
    }

    function test_patterns_data() {
        // 9 March 2026, 09:05 local time: a Monday.
        const at = new Date(2026, 2, 9, 9, 5)
        return [
            { tag: "en on a German system", language: "en", system: "de_DE", at: at,
              day: "9 Mar 2026", longDay: "9 March 2026", weekdayDay: "Monday, 9 March 2026",
              dayTime: "9 Mar 2026, 09:05", time: "09:05" },
            { tag: "de on an English system", language: "de", system: "en_US", at: at,
              day: "09.03.2026", longDay: "9. März 2026", weekdayDay: "Montag, 9. März 2026",
              dayTime: "09.03.2026 09:05", time: "09:05" }
        ]
    }

    function test_patterns(data) {
        qmlTest.setSystemLocale(data.system)
        verify(qmlTest.setLanguage(data.language))
        compare(Dates.language, data.language)
        for (const value of [data.at, data.at.getTime()]) {
            compare(Dates.day(value), data.day)
            compare(Dates.longDay(value), data.longDay)
            compare(Dates.weekdayDay(value), data.weekdayDay)
            compare(Dates.dayTime(value), data.dayTime)
            compare(Dates.time(value), data.time)
        }
    }

    // The API server's forms. A bare day is that calendar day, wherever
    // this computer is.
    function test_server_forms_data() {
        const local = d => new Date(d).getDate() + " " + ["Jan", "Feb", "Mar"][new Date(d).getMonth()] + " 2026"
        return [
            { tag: "bare day", value: "2026-03-01", expected: "1 Mar 2026" },
            { tag: "Z", value: "2026-03-01T10:00:00Z", expected: local(Date.UTC(2026, 2, 1, 10)) },
            { tag: "microseconds", value: "2026-02-14T12:00:00.123456Z",
              expected: local(Date.UTC(2026, 1, 14, 12)) },
            { tag: "offset", value: "2026-01-20T23:30:00+02:00",
              expected: local(Date.UTC(2026, 0, 20, 21, 30)) },
            { tag: "space and no zone", value: "2026-01-20 08:00:00",
              expected: local(Date.UTC(2026, 0, 20, 8)) },
            { tag: "blanks around", value: "  2026-03-01  ", expected: "1 Mar 2026" }
        ]
    }

    function test_server_forms(data) {
        compare(Dates.day(data.value), data.expected)
        compare(Dates.dayOrText(data.value), data.expected)
    }

    // What cannot be read as a date: "" from the formatters, the text itself
    // from the "...OrText" forms.
    function test_not_a_date_data() {
        return [
            { tag: "words", value: "last spring", text: "last spring" },
            { tag: "31 February", value: "2026-02-31", text: "2026-02-31" },
            { tag: "month 13", value: "2026-13-01T00:00:00Z", text: "2026-13-01T00:00:00Z" },
            { tag: "empty", value: "", text: "" },
            { tag: "invalid Date", value: new Date("nonsense"), text: "" },
            { tag: "NaN", value: NaN, text: "" },
            { tag: "null", value: null, text: "" },
            { tag: "undefined", value: undefined, text: "" },
            { tag: "object", value: ({}), text: "" }
        ]
    }

    function test_not_a_date(data) {
        compare(Dates.toDate(data.value), null)
        compare(Dates.day(data.value), "")
        compare(Dates.longDay(data.value), "")
        compare(Dates.dayOrText(data.value), data.text)
        compare(Dates.longDayOrText(data.value), data.text)
    }

    function test_binding_follows_the_language() {
        qmlTest.setSystemLocale("de_DE")
        verify(qmlTest.setLanguage("en"))
        compare(shown.text, "14 Dec 2026")
        verify(qmlTest.setLanguage("de"))
        compare(shown.text, "14.12.2026")
        verify(qmlTest.setLanguage("en"))
        compare(shown.text, "14 Dec 2026")
    }
}

pragma Singleton
import QtQuick
import "ServerTime.js" as ServerTime

// Every date a view shows, in the launcher's interface language and never
// in the system's locale: an English launcher on a German system reads
// "14 Dec 2026", a German one "14.12.2026". The language is the engine's
// `uiLanguage`, which the localization keeps, so a binding that formats a
// date follows a language switch at once. Days are calendar days of this
// computer's time zone.
//
// A value is a Date, milliseconds since the epoch, or the API server's text:
// an ISO 8601 time in the forms ServerTime.js reads, or a bare "yyyy-MM-dd" day. The
// `...OrText` forms give back text that is no date unchanged, to be shown as
// plain text; the others give "".
QtObject {
    id: dates

    readonly property string language: String(Qt.uiLanguage).substring(0, 2) === "de" ? "de" : "en"
    readonly property bool german: language === "de"
    readonly property var locale: Qt.locale(german ? "de_DE" : "en_US")

    readonly property var dayOnly: /^(\d{4})-(\d{2})-(\d{2})$/

    // The value as a Date, or null when it is no date.
    function toDate(value) {
        if (value instanceof Date)
            return isNaN(value.getTime()) ? null : value
        if (typeof value === "number")
            return isFinite(value) ? new Date(value) : null
        if (typeof value !== "string")
            return null
        const text = value.trim()
        // A bare day is that calendar day everywhere, not UTC midnight.
        const d = dayOnly.exec(text)
        if (d) {
            const local = new Date(+d[1], +d[2] - 1, +d[3])
            return local.getDate() === +d[3] && local.getMonth() === +d[2] - 1 ? local : null
        }
        const ms = ServerTime.parse(text)
        return isNaN(ms) ? null : new Date(ms)
    }

    function formatted(value, english, germanPattern) {
        const d = toDate(value)
        if (d === null)
            return ""
        return d.toLocaleString(locale, german ? germanPattern : english)
    }

    // "14 Dec 2026" / "14.12.2026"
    function day(value) {
        return formatted(value, "d MMM yyyy", "dd.MM.yyyy")
    }

    // "14 December 2026" / "14. Dezember 2026"
    function longDay(value) {
        return formatted(value, "d MMMM yyyy", "d. MMMM yyyy")
    }

    // "Monday, 14 December 2026" / "Montag, 14. Dezember 2026"
    function weekdayDay(value) {
        return formatted(value, "dddd, d MMMM yyyy", "dddd, d. MMMM yyyy")
    }

    // "14 Dec 2026, 09:05" / "14.12.2026 09:05"
    function dayTime(value) {
        return formatted(value, "d MMM yyyy, HH:mm", "dd.MM.yyyy HH:mm")
    }

    // "09:05" in both languages.
    function time(value) {
        return formatted(value, "HH:mm", "HH:mm")
    }

    function dayOrText(value) {
        const text = day(value)
        return text !== "" ? text : plain(value)
    }

    function longDayOrText(value) {
        const text = longDay(value)
        return text !== "" ? text : plain(value)
    }

    function plain(value) {
        return typeof value === "string" ? value : ""
    }
}

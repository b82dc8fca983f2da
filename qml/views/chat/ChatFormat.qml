import QtQuick
import QuarnsLauncher

// The chat view's dates and link colours for the interface language. Day and
// month names come from the interface language's locale, never from the
// system's, so an English interface on a German system reads English.
QtObject {
    id: format

    // "de" for German, anything else is English.
    property string language: "en"
    // The clock the day labels compare with; tests set a fixed one.
    property var now: null

    readonly property bool german: language === "de"
    readonly property var locale: Qt.locale(german ? "de_DE" : "en_US")

    // The end of a mute, for example "05.03.2027 09:05" or "5 Mar 2027, 09:05".
    function formatUntil(d) {
        if (!(d instanceof Date) || isNaN(d.getTime()))
            return ""
        return d.toLocaleString(locale, german ? "dd.MM.yyyy HH:mm" : "d MMM yyyy, HH:mm")
    }

    // The label of a day separator: "Today", "Yesterday" or the full date
    // with the weekday, by local calendar dates.
    function formatDay(d) {
        if (!(d instanceof Date) || isNaN(d.getTime()))
            return ""
        const today = now instanceof Date ? new Date(now.getTime()) : new Date()
        today.setHours(0, 0, 0, 0)
        const yesterday = new Date(today.getTime())
        yesterday.setDate(yesterday.getDate() - 1)
        const day = new Date(d.getTime())
        day.setHours(0, 0, 0, 0)
        if (day.getTime() === today.getTime())
            return qsTranslate("ChatView", "Today")
        if (day.getTime() === yesterday.getTime())
            return qsTranslate("ChatView", "Yesterday")
        return d.toLocaleDateString(locale, german ? "dddd, d. MMMM yyyy" : "dddd, d MMMM yyyy")
    }

    // The time of a message, 24 hours in every language.
    function formatTime(d) {
        if (!(d instanceof Date) || isNaN(d.getTime()))
            return ""
        return d.toLocaleTimeString(locale, "HH:mm")
    }

    // How long read messages stay: whole days from two days on, else hours.
    function historyPhrase(hours) {
        if (hours >= 48 && hours % 24 === 0)
            return qsTranslate("ChatView", "%n day(s)", "", hours / 24)
        return qsTranslate("ChatView", "%n hour(s)", "", hours)
    }

    // Colours the anchors of a message body (the service's HTML holds no
    // other markup than anchors and line breaks), so links stay readable on
    // the dark bubbles.
    function styleLinks(html, onAccent) {
        const c = onAccent ? Theme.onAccent : Theme.accent
        const hex = "#" + [c.r, c.g, c.b].map(v => {
            const s = Math.round(v * 255).toString(16)
            return s.length < 2 ? "0" + s : s
        }).join("")
        return String(html).split("<a href=").join("<a style=\"color:" + hex + ";\" href=")
    }
}

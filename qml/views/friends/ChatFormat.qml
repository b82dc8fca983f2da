import QtQuick
import QuarnsLauncher

// The chat view's dates, keep times and link colours. Dates come from
// `Dates`, so they follow the interface language, never the system's locale.
QtObject {
    id: format

    // The clock the day labels compare with; tests set a fixed one.
    property var now: null

    // The end of a mute, for example "05.03.2027 09:05" or "5 Mar 2027, 09:05".
    function formatUntil(d) {
        return d instanceof Date ? Dates.dayTime(d) : ""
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
        return Dates.weekdayDay(d)
    }

    // The time of a message, 24 hours in every language.
    function formatTime(d) {
        return d instanceof Date ? Dates.time(d) : ""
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

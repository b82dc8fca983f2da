.pragma library

// Reads the API server's ISO 8601 times as sent: any number of fraction
// digits, "Z", "+hh:mm", "+hhmm" or no zone (taken as UTC). A JavaScript Date
// gives NaN for some of these forms, and an unreadable time must show no age
// rather than a wrong one.
const pattern = /^(\d{4})-(\d{2})-(\d{2})[T ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d+))?)?(Z|z|[+-]\d{2}(?::?\d{2})?)?$/

// Milliseconds since the epoch, or NaN when the text is no such time.
function parse(iso) {
    if (typeof iso !== "string")
        return NaN
    const m = pattern.exec(iso.trim())
    if (!m)
        return NaN
    const year = +m[1], month = +m[2], day = +m[3]
    const hour = +m[4], minute = +m[5], second = m[6] === undefined ? 0 : +m[6]
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59
            || second > 60)
        return NaN
    // Beyond milliseconds the digits are dropped, which rounds towards the past.
    const millis = m[7] === undefined ? 0 : +(m[7] + "00").substring(0, 3)
    let offsetMinutes = 0
    const zone = m[8]
    if (zone !== undefined && zone !== "Z" && zone !== "z") {
        const digits = zone.substring(1).replace(":", "")
        const hours = +digits.substring(0, 2)
        const minutes = digits.length > 2 ? +digits.substring(2, 4) : 0
        if (hours > 23 || minutes > 59)
            return NaN
        offsetMinutes = (zone[0] === "-" ? -1 : 1) * (hours * 60 + minutes)
    }
    const utc = Date.UTC(year, month - 1, day, hour, minute, second, millis)
    // Date.UTC rolls 31 February over into March; such a day does not exist.
    if (new Date(utc).getUTCDate() !== day)
        return NaN
    return utc - offsetMinutes * 60000
}

// The age of a server time at nowMs, as { unit, count }: unit "now", "min",
// "h", "d", "date" (count then the time in milliseconds) or "" (no time).
function age(iso, nowMs) {
    const then = parse(iso)
    if (isNaN(then) || isNaN(nowMs))
        return { "unit": "", "count": 0 }
    const s = Math.floor((nowMs - then) / 1000)
    if (s < 60)
        return { "unit": "now", "count": 0 }
    if (s < 3600)
        return { "unit": "min", "count": Math.floor(s / 60) }
    if (s < 86400)
        return { "unit": "h", "count": Math.floor(s / 3600) }
    if (s < 7 * 86400)
        return { "unit": "d", "count": Math.floor(s / 86400) }
    return { "unit": "date", "count": then }
}

.pragma library
.import "../../components/SizeFormat.js" as SizeFormat

// What the server page shows of one GameServerRecord, as pure functions of
// the record's fields (and of the clock where time matters), so that the
// tiles, the rows, the details popup and the tests share one rule. Texts
// are translated under the page's context "ServerView"; colours are named
// by their Theme key.

// A missing or non-text field counts as the empty text.
function text(value) {
    if (value === undefined || value === null)
        return ""
    return typeof value === "string" ? value : String(value)
}

function isKnownNumber(value) {
    return typeof value === "number" && isFinite(value)
}

function statusText(status) {
    if (status === "online")
        return qsTranslate("ServerView", "Online")
    if (status === "maintenance")
        return qsTranslate("ServerView", "Maintenance")
    return qsTranslate("ServerView", "Offline")
}

// Theme key of the status dot.
function statusColorKey(status) {
    if (status === "online")
        return "online"
    if (status === "maintenance")
        return "warning"
    return "error"
}

// Only the maker's own image store is loaded; the comparison is on the raw
// text, so another case or host gives no image.
function imageUrl(address, storePrefix) {
    if (typeof address !== "string" || storePrefix === "" || !address.startsWith(storePrefix))
        return ""
    return address
}

// null while no measurement is known.
function pingValue(ping) {
    return isKnownNumber(ping) ? ping : null
}

function pingText(hasPingTarget, ping) {
    if (!hasPingTarget)
        return "\u2014"
    const value = pingValue(ping)
    if (value === null)
        return "\u2026"
    if (value < 0)
        return qsTranslate("ServerView", "no reply")
    return qsTranslate("ServerView", "%1 ms").arg(value)
}

function pingLevel(ping) {
    const value = pingValue(ping)
    if (value === null || value < 0)
        return 0
    if (value < 60)
        return 3
    if (value < 120)
        return 2
    return 1
}

function pingColorKey(level) {
    return ["textMuted", "error", "warning", "online"][level] || "textMuted"
}

function hasSlots(maxPlayers) {
    return isKnownNumber(maxPlayers) && maxPlayers !== 0
}

function playerText(players, maxPlayers) {
    if (!isKnownNumber(players))
        return hasSlots(maxPlayers) ? "\u2013 / " + maxPlayers : "\u2013"
    return players + " / " + (hasSlots(maxPlayers) ? maxPlayers : "?")
}

function playerRatio(players, maxPlayers) {
    if (!isKnownNumber(players) || !hasSlots(maxPlayers))
        return 0
    return Math.max(0, Math.min(1, players / maxPlayers))
}

const isoDateTime = /^\d{4}-\d{2}-\d{2}(?:[T ]\d{2}:\d{2}(?::\d{2}(?:\.\d+)?)?(?:Z|[+-]\d{2}:?\d{2})?)?$/

// nowMs: milliseconds since the epoch (Date.now() outside tests).
function wipeText(wipeAt, nowMs) {
    const raw = text(wipeAt).trim()
    if (raw === "" || !isoDateTime.test(raw))
        return ""
    const wipe = new Date(raw).getTime()
    if (!isFinite(wipe))
        return ""
    const hours = Math.floor((nowMs - wipe) / 3600000)
    if (hours < 1)
        return qsTranslate("ServerView", "Wiped just now")
    if (hours < 48)
        return qsTranslate("ServerView", "Wiped %1 h ago").arg(hours)
    return qsTranslate("ServerView", "Wiped %1 days ago").arg(Math.floor(hours / 24))
}

function requiresModPack(server) {
    return server !== null && server !== undefined && server.requiresModPack === true
}

function canConnect(server) {
    if (server === null || server === undefined)
        return false
    return canConnectWith(server.status, server.requiresModPack, server.connectUrl)
}

// canConnect from the record's fields, for a view that holds them apart.
function canConnectWith(status, requiresModPack, connectUrl) {
    return status !== "offline" && requiresModPack !== true && text(connectUrl) !== ""
}

// The scheme as the "No program found" text names it: the trimmed link up
// to its first colon.
function linkScheme(link) {
    const trimmed = text(link).trim()
    const colon = trimmed.indexOf(":")
    return colon < 0 ? trimmed : trimmed.substring(0, colon)
}

function joinNonEmpty(items, separator) {
    return items.filter(function (item) { return item !== "" }).join(separator)
}

function placeholderLetter(heading) {
    const value = text(heading)
    return value === "" ? "?" : value.charAt(0).toUpperCase()
}

// The support-ticket form for a server, reached through the account site's
// forwarder so that the browser arrives signed in.
function helpUrl(accountSite, serverId) {
    const inner = "/ticket-erstellen?server=" + encodeURIComponent(text(serverId))
    return accountSite + "/hilfe-weiterleitung?ziel=" + encodeURIComponent(inner)
}

// A size the server gives in bytes (a number, or a text of digits only) in
// the launcher's size format, nothing for 0; any other text as the server
// wrote it ("2 GB").
function modPackSize(size) {
    const digits = typeof size === "number" ? (Number.isFinite(size) ? String(Math.floor(size)) : "")
                                            : text(size).trim()
    if (!/^[0-9]+$/.test(digits))
        return typeof size === "number" ? "" : text(size)
    const bytes = Number(digits)
    return bytes > 0 ? SizeFormat.formatBytes(bytes) : ""
}

function modPackLine(name, version, size) {
    let line = qsTranslate("ServerView", "📦 Mod pack: %1")
        .arg(text(name) !== "" ? text(name) : qsTranslate("ServerView", "unnamed"))
    if (text(version) !== "")
        line += qsTranslate("ServerView", " (v%1)").arg(text(version))
    if (modPackSize(size) !== "")
        line += qsTranslate("ServerView", " \u2013 %1").arg(modPackSize(size))
    return line
}

// Tile grid geometry for a grid of the given width.
function columnCount(width, gap) {
    return Math.max(1, Math.floor((width + gap) / (190 + gap)))
}

function tileWidth(width, gap, columns) {
    return Math.min(260, (width - gap * (columns - 1)) / columns)
}

// The two people beside a player count.
const playersIconPath = "M16 21v-2a4 4 0 0 0-4-4H6a4 4 0 0 0-4 4v2M9 11a4 4 0 1 0 0-8 4 4 0 0 0 0 8M22 21v-2a4 4 0 0 0-3-3.9M16 3.1a4 4 0 0 1 0 7.8"

function playersIconSource(color) {
    return lineIconSource(playersIconPath, color, 2)
}

// Image addresses of line icons, by path, colour and width (a handful).
const lineIconSources = {}

// A line icon of the 24-unit grid (the drawing rule of SvgIcon) as an
// image address. Every Image showing the same icon in the same colour
// shares one decoded pixmap, where each SvgIcon parses and paints its own.
function lineIconSource(path, color, lineWidth) {
    const key = text(path) + "|" + color + "|" + lineWidth
    if (lineIconSources[key] === undefined)
        lineIconSources[key] = lineIconDocument(path, color, lineWidth)
    return lineIconSources[key]
}

// The SVG document of lineIconSource, as a data address.
function lineIconDocument(path, color, lineWidth) {
    const channel = value => ("0" + Math.round(value * 255).toString(16)).slice(-2)
    const escaped = text(path).replace(/&/g, "&amp;").replace(/</g, "&lt;")
        .replace(/>/g, "&gt;").replace(/"/g, "&quot;")
    const svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\" width=\"24\" height=\"24\">"
        + "<path d=\"" + escaped + "\" fill=\"none\" stroke=\"#" + channel(color.r) + channel(color.g)
        + channel(color.b) + "\" stroke-opacity=\"" + Number(color.a.toFixed(3)) + "\" stroke-width=\"" + lineWidth
        + "\" fill-rule=\"evenodd\" stroke-linecap=\"round\" stroke-linejoin=\"round\"/></svg>"
    return "data:image/svg+xml;utf8," + encodeURIComponent(svg)
}

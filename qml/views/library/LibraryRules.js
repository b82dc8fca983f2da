.pragma library

// The library's pure rules: initials and the game folder suffix. Tests call
// them directly. The search and the sidebar's groups are LibraryRowModel's.

// The first character of a text in upper case; a whole code point, never
// half of a surrogate pair. `fallback` stands in for an empty text.
function initialOf(text, fallback) {
    let s = text === undefined || text === null ? "" : String(text)
    if (s === "")
        s = fallback === undefined ? "" : String(fallback)
    if (s === "")
        return ""
    return String.fromCodePoint(s.codePointAt(0)).toUpperCase()
}

// A folder chosen for a game's installation: kept when it already ends in
// "/game_<id>", else the game's own folder is made inside it.
// "/" -> "/game_7", "/srv/games/" -> "/srv/games/game_7",
// "/srv/games/game_70" -> "/srv/games/game_70/game_7".
function gameFolderFor(path, gameId) {
    const suffix = "/game_" + gameId
    if (path === "")
        return ""
    if (path.endsWith(suffix))
        return path
    let base = path
    while (base.length > 0 && (base.endsWith("/") || base.endsWith("\\")))
        base = base.substring(0, base.length - 1)
    return base + suffix
}

.pragma library

// The library's pure rules: search and initials.
// Tests call them directly. The sidebar's groups are LibraryRowModel's.

// Lower case without surrounding white space; the search text as compared.
function searchKey(filter) {
    return String(filter === undefined || filter === null ? "" : filter).trim().toLowerCase()
}

// The games whose title contains the search text; `games` itself for an
// empty search, so a search of spaces is no search.
function filterGames(games, filter) {
    const key = searchKey(filter)
    if (key === "")
        return games
    const out = []
    for (let i = 0; i < games.length; ++i) {
        const title = games[i].title
        if (String(title === undefined || title === null ? "" : title).toLowerCase().indexOf(key) >= 0)
            out.push(games[i])
    }
    return out
}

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

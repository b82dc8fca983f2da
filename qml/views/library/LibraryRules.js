.pragma library

// The library's pure rules: initials. Tests call them directly. The search
// and the sidebar's groups are LibraryRowModel's.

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

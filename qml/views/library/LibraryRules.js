.pragma library

// The library's pure rules: initials and what a tile says about a running
// install. Tests call them directly. The search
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

// What a game's running install, update or verification does, for its tile:
// "" without one. `job` has the GameInstallJob's `active`, `paused`,
// `stage`, `verifying` and `progress`; `update` says the game is installed.
function activityText(job, update) {
    if (job === null || job === undefined || !job.active)
        return ""
    const percent = Math.floor(Math.max(0, Math.min(1, Number(job.progress) || 0)) * 100)
    if (job.paused)
        return qsTranslate("LibraryView", "Paused · %1 %").arg(percent)
    if (job.stage === "checking")
        return qsTranslate("LibraryView", "Checking…")
    if (job.verifying)
        return qsTranslate("LibraryView", "Verifying… %1 %").arg(percent)
    return update ? qsTranslate("LibraryView", "Updating… %1 %").arg(percent)
                  : qsTranslate("LibraryView", "Installing… %1 %").arg(percent)
}

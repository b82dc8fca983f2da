.pragma library

// The library's pure rules: initials, what a tile says about a running
// install, what a tile or sidebar row says of an install state and of the
// work of the user's launcher in another login session. Tests
// call them directly. The search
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

// What a tile and a sidebar row say of the game's install state, `state`
// being the "state" of GamesService::localInstall: "" for an installed game
// and for one not installed, which say so in their own way.
function stateNote(state) {
    switch (state) {
    case "uninstalling":
        return qsTranslate("LibraryView", "Uninstalling…")
    case "removingFiles":
        return qsTranslate("LibraryView", "Removing files…")
    case "uninstallUnfinished":
        return qsTranslate("LibraryView", "Uninstall not finished")
    case "removeFilesUnfinished":
        return qsTranslate("LibraryView", "Removing files not finished")
    case "installUnfinished":
        return qsTranslate("LibraryView", "Install not finished")
    case "updateUnfinished":
        return qsTranslate("LibraryView", "Update not finished")
    }
    return ""
}

// What a tile, a sidebar row and the game page say of a game that the user's
// launcher in another login session works on, `activity` being what
// GamesService.otherSessionWork names: "" for none.
function elsewhereNote(activity) {
    switch (activity) {
    case undefined:
    case null:
    case "":
        return ""
    case "install":
        return qsTranslate("LibraryView", "Being installed in another session")
    case "update":
        return qsTranslate("LibraryView", "Being updated in another session")
    case "verify":
        return qsTranslate("LibraryView", "Being verified in another session")
    case "uninstall":
        return qsTranslate("LibraryView", "Being uninstalled in another session")
    case "removeFiles":
        return qsTranslate("LibraryView", "Files being removed in another session")
    case "start":
        return qsTranslate("LibraryView", "Being started in another session")
    }
    return qsTranslate("LibraryView", "In use in another session")
}

.pragma library

// The library's pure rules: search, sidebar groups, initials and the game
// folder suffix. Tests call them directly.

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

// The sidebar's groups: own categories in the service's order, then the
// installed and the installable games that no category claims.
//   filtered      the search result, in library order
//   categories    the service's GameCategory list
//   filter        the search text (an empty category shows only without one)
//   categoriesOf  function(gameId) -> ids of the categories that hold it
//   isInstalled   function(gameId) -> bool
//   titles        { installed: "INSTALLED (%1)", installable: ... } translated
function groups(filtered, categories, filter, categoriesOf, isInstalled, titles) {
    const searching = searchKey(filter) !== ""
    const byId = {}
    const members = []
    for (let c = 0; c < categories.length; ++c) {
        members.push([])
        byId[categories[c].id] = c
    }
    const installed = []
    const installable = []
    for (let i = 0; i < filtered.length; ++i) {
        const game = filtered[i]
        const ids = categories.length > 0 ? categoriesOf(game.id) : []
        let claimed = false
        for (let k = 0; k < ids.length; ++k) {
            const index = byId[ids[k]]
            if (index === undefined)
                continue
            members[index].push(game)
            claimed = true
        }
        if (!claimed)
            (isInstalled(game.id) ? installed : installable).push(game)
    }
    const out = []
    for (let c = 0; c < categories.length; ++c) {
        if (members[c].length === 0 && searching)
            continue
        const name = String(categories[c].name === undefined ? "" : categories[c].name)
        out.push({ "key": "cat-" + categories[c].id, "categoryId": categories[c].id,
                   "name": name, "title": name.toUpperCase() + " (" + members[c].length + ")",
                   "games": members[c] })
    }
    if (installed.length > 0)
        out.push({ "key": "installed", "categoryId": 0, "name": "",
                   "title": titles.installed.arg(installed.length), "games": installed })
    if (installable.length > 0)
        out.push({ "key": "installable", "categoryId": 0, "name": "",
                   "title": titles.installable.arg(installable.length), "games": installable })
    return out
}

// The sidebar's rows: a header per group and, for an open group, its games.
function rows(groupList, isOpen) {
    const out = []
    for (let g = 0; g < groupList.length; ++g) {
        const group = groupList[g]
        const open = isOpen(group.key)
        out.push({ "header": true, "group": group, "expanded": open })
        if (!open)
            continue
        for (let i = 0; i < group.games.length; ++i)
            out.push({ "header": false, "game": group.games[i], "groupKey": group.key })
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

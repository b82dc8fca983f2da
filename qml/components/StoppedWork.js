.pragma library

// What signing out or ending the launcher stops, in words for the user: one
// line each, empty when nothing of the kind stops. The services are handed
// in (gameUpdater, gamesService); null stands for none.

function titles(games, ids) {
    const names = []
    for (let i = 0; i < ids.length; ++i) {
        const title = games ? games.gameTitle(ids[i]) : ""
        names.push(title !== "" ? title : qsTranslate("StoppedWork", "game %1").arg(ids[i]))
    }
    return names.join(", ")
}

// Installs, updates and file checks under way: a sign-out stops them, and so
// does the launcher's end. What they downloaded is not kept.
function installsLine(updater, games) {
    const ids = updater ? updater.workingGameIds() : []
    if (ids.length === 0)
        return ""
    return qsTranslate("StoppedWork",
                       "What is being installed, updated or checked stops and starts over next time: %1.")
           .arg(titles(games, ids))
}

// Uninstalls under way: a sign-out or the launcher's end stops them where
// they are, and the game's page offers to finish each next time.
function uninstallsLine(games) {
    const ids = games && games.uninstallingGameIds ? games.uninstallingGameIds() : []
    if (ids.length === 0)
        return ""
    return qsTranslate("StoppedWork",
                       "Uninstalling stops and can be finished next time: %1.")
           .arg(titles(games, ids))
}

// Games the launcher started run on when it ends, and the launcher that
// comes back takes them back: nothing of theirs stops, which the question
// says, so that nobody fears for a game in play.
function runningGamesLine(games) {
    const ids = games ? games.runningGameIds : []
    if (!ids || ids.length === 0)
        return ""
    return qsTranslate("StoppedWork",
                       "%1 keeps running; the launcher takes it back once it has restarted.")
           .arg(titles(games, ids))
}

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

// Whether the game's work under way is its first installation.
function isFirstInstall(updater, id) {
    const job = updater && updater.job ? updater.job(id) : null
    return job !== null && job !== undefined && job.freshInstall === true
}

// Installs, updates and file checks under way: a sign-out stops them, and so
// does the launcher's end (launcherEnds). A sign-out takes back what a first
// installation has put in place; where the launcher ends, the installation
// keeps those files and goes on with them next time. An update or a check
// starts over.
function installsLine(updater, games, launcherEnds) {
    const ids = updater ? updater.workingGameIds() : []
    if (ids.length === 0)
        return ""
    if (launcherEnds !== true)
        return qsTranslate("StoppedWork",
                           "What is being installed, updated or checked stops and starts over next time: %1.")
               .arg(titles(games, ids))
    const first = ids.filter(id => isFirstInstall(updater, id))
    const others = ids.filter(id => !isFirstInstall(updater, id))
    const lines = []
    if (first.length > 0)
        lines.push(qsTranslate("StoppedWork",
                               "Installing stops and goes on next time with the files already in place: %1.")
                   .arg(titles(games, first)))
    if (others.length > 0)
        lines.push(qsTranslate("StoppedWork",
                               "What is being updated or checked stops and starts over next time: %1.")
                   .arg(titles(games, others)))
    return lines.join("\n\n")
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

import QtQuick
import QuarnsLauncher

// What the game page's answers act on. An answer (a question's, or a
// button's) carries the install state the page showed when it was given, and
// the services act only while the game is still so: the user's launcher in
// another session may have installed, updated or removed it meanwhile. A
// question whose answer would no longer act on what it shows goes as the
// page reads the change, and the page says why.
QtObject {
    id: answers

    required property Item page
    // The install state as the page read it last (localInstall's "state",
    // "notInstalled" for none).
    property string readState: "notInstalled"

    // What the page shows of the game now.
    function current() {
        return { "state": readState, "version": page.markerVersion }
    }

    // What the question's answer acts on: what the question was opened on,
    // while it shows; else what the page shows now.
    function takeFrom(question) {
        const asked = question.visible && question.asked !== null ? question.asked : current()
        question.asked = null
        return asked
    }

    // The page read the game (localInstall's map).
    function read(state) {
        readState = state.state ? state.state : "notInstalled"
        const questions = [page.dialogs.uninstallDialog, page.dialogs.installDialog]
        for (let i = 0; i < questions.length; ++i) {
            const question = questions[i]
            if (!question.visible || question.asked === null
                    || (page.otherSession === "" && question.asked.state === readState
                        && question.asked.version === page.markerVersion))
                continue
            question.asked = null
            question.close()
            page.showStatus(qsTranslate("GameDetailView", "The game changed while the question was open, so the question was closed. The page shows the game as it is now."), true)
        }
    }
}

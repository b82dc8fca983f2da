#pragma once

#include "services/GameFolder.h"

#include <QString>

// What the page showed of a game when the player answered (a question, or a
// button on the page): the game's install state by the names of
// GamesService::localInstall's "state" ("notInstalled" for none) and the
// installed version (the marker's; empty without one). An answer acts only
// on that state: once the game's lock is taken, a folder that is no longer
// so is left as it is, and the player reads what the game is now. Another
// launcher of the user may have installed, updated or uninstalled the game
// meanwhile.
struct AskedGameState {
    // Empty: nothing was asked, so nothing is compared.
    QString state;
    QString version;

    bool isSet() const { return !state.isEmpty(); }
    // The folder's state by the names above.
    static QString nameOf(const GameFolder &folder);
    // The folder (read after the game's lock was taken) still is as asked;
    // true when nothing was asked.
    bool holds(const GameFolder &folder) const;

    enum class Answer { Uninstall, Install, Update, Verify };
    // Why nothing was done, and what the game is now.
    static QString changedText(Answer answer, const GameFolder &folder);
};

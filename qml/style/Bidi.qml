pragma Singleton
import QtQuick

// Text of players (a name, a game's title) placed into a sentence of the
// launcher's own. Isolated, it keeps its own direction and never reorders
// the sentence around it: a right-to-left title would otherwise pull the
// time after it ("· 12:30") over to its left.
QtObject {
    function isolate(text) {
        return "\u2068" + (text === undefined || text === null ? "" : String(text)) + "\u2069"
    }
}

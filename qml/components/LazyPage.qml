import QtQuick

// A page of a stack layout that is built the first time it is shown and then
// kept, with its scroll position, typed text and loaded lists. `loadedOnce` is
// written only from handlers, so no binding reads what the chain writes back.
Loader {
    id: page

    property bool shown: false
    property bool loadedOnce: false

    active: loadedOnce

    onShownChanged: {
        if (shown)
            loadedOnce = true
    }
    // No change is reported for a `shown` that is true from the start.
    Component.onCompleted: {
        if (shown)
            loadedOnce = true
    }
}

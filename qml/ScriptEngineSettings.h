#pragma once

// How the launcher's script engine runs the views' code. Called before the
// first QML engine exists (the engine reads its settings once, as it
// starts), by the launcher and by every benchmark that measures its views.
void applyScriptEngineSettings();

#include "ScriptEngineSettings.h"

#include <QByteArray>
#include <QtGlobal>

namespace {

// How often a function runs before the engine compiles it to machine code
// (Qt's own default is 3). Every compile ends with the new code made
// executable, a few mprotect calls that each interrupt every core the
// launcher's threads ran on; with the default, a page building a few dozen
// delegates compiled each of their bindings once, for its first frame, and
// that made up a third of the server page's time to its first frame. A
// binding now runs interpreted until a hundred delegates have used it; the
// helpers called for every row still reach the threshold at once.
constexpr int kJitCallThreshold = 100;

} // namespace

void applyScriptEngineSettings()
{
    // A value set by hand (for a profile, say) wins.
    if (!qEnvironmentVariableIsSet("QV4_JIT_CALL_THRESHOLD"))
        qputenv("QV4_JIT_CALL_THRESHOLD", QByteArray::number(kJitCallThreshold));
}

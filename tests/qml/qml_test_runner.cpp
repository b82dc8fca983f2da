#include "tests/qml/QmlTestMain.h"

// The shared runner of the QML tests that need no services.
QUARNS_QML_TEST_MAIN(qml, QmlTestSetup)

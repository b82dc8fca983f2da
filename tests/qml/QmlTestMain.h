#pragma once

#include "TestEnvironment.h"
#include "tests/qml/QmlTestSetup.h"

#include <QApplication>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

#ifdef QUICK_TEST_SOURCE_DIR
#define QUARNS_QML_TEST_SOURCE_DIR QUICK_TEST_SOURCE_DIR
#else
#define QUARNS_QML_TEST_SOURCE_DIR nullptr
#endif

// The main of a Qt Quick Test runner: a temporary HOME and XDG folders, the
// launcher's application names, a QApplication (Qt.labs.platform needs
// widgets, as in the program), the statically linked QuarnsLauncher module,
// and SetupClass (QmlTestSetup or a subclass) preparing every engine. The
// test files come from the -input argument (quarns_add_qml_test passes it).
#define QUARNS_QML_TEST_MAIN(name, SetupClass)                                                     \
    Q_IMPORT_QML_PLUGIN(QuarnsLauncherPlugin)                                                      \
    int main(int argc, char **argv)                                                                \
    {                                                                                              \
        TestEnvironment::setUp();                                                                  \
        TestEnvironment::setApplicationNames();                                                    \
        QCoreApplication::setAttribute(Qt::AA_Use96Dpi, true);                                     \
        QApplication app(argc, argv);                                                              \
        SetupClass setup;                                                                          \
        return quick_test_main_with_setup(argc, argv, #name, QUARNS_QML_TEST_SOURCE_DIR, &setup);  \
    }

#pragma once

#include <QApplication>
#include <QJsonObject>
#include <QString>
#include <QtTest>

// Every test executable runs in its own temporary HOME with its own XDG
// folders, so no test sees the developer's files or another test's.
namespace TestEnvironment {

// Creates the temporary root and points HOME, XDG_CONFIG_HOME, XDG_DATA_HOME,
// XDG_CACHE_HOME, XDG_STATE_HOME and XDG_RUNTIME_DIR into it. Must run before
// the application object exists. The folder is removed at exit.
void setUp();

QString root();

// Application and organisation names as the launcher sets them (they decide
// the per-user configuration folder).
void setApplicationNames();

// Path of a program built next to the tests (for subprocess tests).
QString builtProgram(const QString &relativePath);

// Replaces the user's configuration file with these settings and reloads
// the configuration.
void writeSettings(const QJsonObject &settings);

} // namespace TestEnvironment

#define QUARNS_TEST_MAIN_IMPL(AppClass, TestObject)                                                \
    int main(int argc, char *argv[])                                                               \
    {                                                                                              \
        TestEnvironment::setUp();                                                                  \
        TestEnvironment::setApplicationNames();                                                    \
        AppClass app(argc, argv);                                                                  \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                   \
        TestObject tc;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }

// A test without windows.
#define QUARNS_TEST_MAIN(TestObject) QUARNS_TEST_MAIN_IMPL(QCoreApplication, TestObject)
// A test that needs the GUI (offscreen platform).
#define QUARNS_TEST_GUI_MAIN(TestObject) QUARNS_TEST_MAIN_IMPL(QApplication, TestObject)

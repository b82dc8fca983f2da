# Shared build helpers.

# Every library and Qt Test compiles against one precompiled header of the Qt
# headers they share, which more than halves a fresh build on small machines.
# The targets that reuse it link the same Qt modules, so they see the same
# defines; Qt Test's per-folder source and build paths are left undefined
# (nothing here uses QFINDTESTDATA), or the header would not be usable.
option(QUARNS_USE_PCH "Share one precompiled header between all targets" ON)
set(QUARNS_PCH_QT Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Network Qt6::WebSockets
    Qt6::HttpServer Qt6::Concurrent Qt6::Qml Qt6::Quick Qt6::Test)
set(QUARNS_PCH_OPTIONS -Winvalid-pch -UQT_TESTCASE_BUILDDIR -UQT_TESTCASE_SOURCEDIR)
if(QUARNS_USE_PCH)
    add_library(quarns_pch STATIC ${CMAKE_CURRENT_LIST_DIR}/pch.cpp)
    target_link_libraries(quarns_pch PUBLIC ${QUARNS_PCH_QT})
    target_compile_options(quarns_pch PRIVATE -Wall -Wextra -Wno-unused-parameter
        ${QUARNS_PCH_OPTIONS})
    target_compile_definitions(quarns_pch PUBLIC QUARNS_VERSION="${PROJECT_VERSION}")
    target_precompile_headers(quarns_pch PRIVATE
        <QtCore> <QtNetwork> <QtGui/QGuiApplication> <QtWidgets/QApplication>
        <QtTest> <QtQml/QQmlEngine> <QtWebSockets/QWebSocket>)
endif()

function(quarns_use_pch target)
    if(QUARNS_USE_PCH)
        target_link_libraries(${target} PRIVATE ${QUARNS_PCH_QT})
        target_compile_options(${target} PRIVATE ${QUARNS_PCH_OPTIONS})
        target_precompile_headers(${target} REUSE_FROM quarns_pch)
    endif()
endfunction()

# quarns_add_library(<name> SOURCES ... [LIBS ...])
# A static library of one source folder. Headers are included as
# "<folder>/<Header>.h" from the project root.
function(quarns_add_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    qt_add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_compile_options(${name} PRIVATE -Wall -Wextra -Wno-unused-parameter)
    target_compile_definitions(${name} PUBLIC
        QUARNS_VERSION="${PROJECT_VERSION}")
    if(ARG_LIBS)
        target_link_libraries(${name} PUBLIC ${ARG_LIBS})
    endif()
    quarns_use_pch(${name})
endfunction()

# quarns_add_test(<name> SOURCES ... [LIBS ...] [TIMEOUT s] [LABELS ...])
# One Qt Test executable registered with ctest. The executable gives itself a
# temporary HOME and XDG folders (tests/support/TestMain.h).
function(quarns_add_test name)
    cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
    qt_add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE quarns_test_support Qt6::Test ${ARG_LIBS})
    target_compile_options(${name} PRIVATE -Wall -Wextra -Wno-unused-parameter)
    quarns_use_pch(${name})
    # A test's own class is compiled into its source ("tst_x.moc"), which
    # leaves the generated moc unit empty; loading the large shared header
    # for an empty unit costs seconds each, more than a test's whole moc
    # would without it.
    set_source_files_properties(
        ${CMAKE_CURRENT_BINARY_DIR}/${name}_autogen/mocs_compilation.cpp
        TARGET_DIRECTORY ${name}
        PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    add_test(NAME ${name} COMMAND ${name})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 120)
    endif()
    set_tests_properties(${name} PROPERTIES
        TIMEOUT ${ARG_TIMEOUT}
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QUARNS_BUILD_DIR=${CMAKE_BINARY_DIR}"
        LABELS "${ARG_LABELS}")
endfunction()

# quarns_add_qml_test(<name> QML_DIR <dir> [SOURCES ...] [LIBS ...] [TIMEOUT s] [LABELS ...])
# Runs the Qt Quick Test files tst_*.qml under QML_DIR (relative to the calling
# folder) on the offscreen platform, with `import QuarnsLauncher` available.
# Without SOURCES the shared runner of tests/qml runs them. With SOURCES the
# test gets its own runner: a source that uses QUARNS_QML_TEST_MAIN
# (tests/qml/QmlTestMain.h) with a QmlTestSetup subclass, e.g. one that gives
# the views real services against a DevServer; LIBS are linked to it.
function(quarns_add_qml_test name)
    cmake_parse_arguments(ARG "" "QML_DIR;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
    if(NOT ARG_QML_DIR)
        message(FATAL_ERROR "quarns_add_qml_test(${name}): QML_DIR is required")
    endif()
    cmake_path(ABSOLUTE_PATH ARG_QML_DIR BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
        NORMALIZE OUTPUT_VARIABLE qml_dir)
    if(ARG_SOURCES)
        qt_add_executable(${name} ${ARG_SOURCES})
        target_link_libraries(${name} PRIVATE quarns_qml_test_support ${ARG_LIBS})
        target_compile_options(${name} PRIVATE -Wall -Wextra -Wno-unused-parameter)
        set(runner ${name})
    else()
        set(runner quarns_qml_test_runner)
    endif()
    add_test(NAME ${name} COMMAND ${runner} -input ${qml_dir})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 120)
    endif()
    set_tests_properties(${name} PROPERTIES
        TIMEOUT ${ARG_TIMEOUT}
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QUARNS_BUILD_DIR=${CMAKE_BINARY_DIR}"
        LABELS "qml;${ARG_LABELS}")
endfunction()

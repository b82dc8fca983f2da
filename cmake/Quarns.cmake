# Shared build helpers.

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
endfunction()

# quarns_add_test(<name> SOURCES ... [LIBS ...] [TIMEOUT s] [LABELS ...])
# One Qt Test executable registered with ctest. The executable gives itself a
# temporary HOME and XDG folders (tests/support/TestMain.h).
function(quarns_add_test name)
    cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
    qt_add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE quarns_test_support Qt6::Test ${ARG_LIBS})
    target_compile_options(${name} PRIVATE -Wall -Wextra -Wno-unused-parameter)
    add_test(NAME ${name} COMMAND ${name})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 120)
    endif()
    set_tests_properties(${name} PROPERTIES
        TIMEOUT ${ARG_TIMEOUT}
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QUARNS_BUILD_DIR=${CMAKE_BINARY_DIR}"
        LABELS "${ARG_LABELS}")
endfunction()

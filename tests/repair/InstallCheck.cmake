# cmake -DBUILD_DIR=<build> -DWORK_DIR=<empty folder> -P InstallCheck.cmake
# Installs the build under a per-user prefix and checks that the installed
# repair tool finds its installation through the desktop entry written.
cmake_minimum_required(VERSION 3.25)
set(prefix "${WORK_DIR}/home dir/.local 100%")
file(REMOVE_RECURSE "${WORK_DIR}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}"
    RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${result}")
endif()

set(appdir "${prefix}/lib/RerideDudaRuvedidi")
foreach(f "${appdir}/RerideDudaRuvedidi" "${appdir}/RerideDudaRuvedidiRepair"
        "${prefix}/share/icons/hicolor/256x256/apps/RerideDudaRuvedidi.png"
        "${prefix}/share/applications/RerideDudaRuvedidi.desktop")
    if(NOT EXISTS "${f}")
        message(FATAL_ERROR "not installed: ${f}")
    endif()
endforeach()
file(STRINGS "${prefix}/share/applications/RerideDudaRuvedidi.desktop" entry)
# The menu shows the product's name and icon, not the program's file name.
foreach(line "Path=${appdir}" "X-RerideDudaRuvedidi-Version=1.7.3" "Name=Rovuvur Ozideduz"
        "Icon=RerideDudaRuvedidi")
    if(NOT line IN_LIST entry)
        message(FATAL_ERROR "desktop entry without ${line}: ${entry}")
    endif()
endforeach()

# Found (exit 1: nobody can be asked without zenity and a terminal) from the
# user's applications folder; not found (exit 2) when that is elsewhere.
foreach(case "${prefix}/share;1" "${WORK_DIR}/nowhere;2")
    list(GET case 0 data_home)
    list(GET case 1 expected)
    execute_process(
        COMMAND env -i "HOME=${WORK_DIR}/home dir" "XDG_DATA_HOME=${data_home}"
                "XDG_DATA_DIRS=${WORK_DIR}/none" PATH=/nonexistent
                "${appdir}/RerideDudaRuvedidiRepair"
        INPUT_FILE /dev/null
        RESULT_VARIABLE code OUTPUT_QUIET ERROR_VARIABLE stderr)
    if(NOT code EQUAL expected)
        message(FATAL_ERROR "repair tool with XDG_DATA_HOME=${data_home}: exit ${code}, "
                            "expected ${expected}: ${stderr}")
    endif()
endforeach()
file(REMOVE_RECURSE "${WORK_DIR}")

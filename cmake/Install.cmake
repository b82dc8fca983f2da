# cmake --install: the launcher and its repair tool side by side in one
# program folder, the icons, and the desktop entry that is the record of the
# installation (the repair tool finds its installation through it). With a
# per-user prefix (~/.local) the entry lands in the user's applications
# folder, with a system prefix (/usr/local, /usr) in the machine's.
include(GNUInstallDirs)

set(QUARNS_INSTALL_APPDIR "${CMAKE_INSTALL_LIBDIR}/RerideDudaRuvedidi" CACHE STRING
    "Program folder of the launcher and the repair tool, relative to the prefix")

install(TARGETS RerideDudaRuvedidi RerideDudaRuvedidiRepair
    RUNTIME DESTINATION ${QUARNS_INSTALL_APPDIR})

foreach(size 16 20 24 32 40 48 64 96 128 256)
    install(FILES ${PROJECT_SOURCE_DIR}/branding/app-${size}.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
        RENAME RerideDudaRuvedidi.png)
endforeach()

# The entry names the folder the files went to, so it is written when the
# prefix is final (it may be given to cmake --install).
configure_file(${CMAKE_CURRENT_LIST_DIR}/InstallDesktopEntry.cmake.in
    ${CMAKE_BINARY_DIR}/InstallDesktopEntry.cmake @ONLY)
install(SCRIPT ${CMAKE_BINARY_DIR}/InstallDesktopEntry.cmake)

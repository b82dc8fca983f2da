# cmake -DPROGRAM=<file> -P CheckNoQt.cmake: fails when the program needs a
# Qt library, directly or through another library.
execute_process(COMMAND ldd ${PROGRAM} OUTPUT_VARIABLE libraries RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "ldd ${PROGRAM} failed")
endif()
if(libraries MATCHES "(libQt[^ \t\n]*)")
    message(FATAL_ERROR "${PROGRAM} needs ${CMAKE_MATCH_1}: the repair tool must not use Qt")
endif()

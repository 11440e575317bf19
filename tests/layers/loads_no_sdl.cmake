# Checks that PROGRAM loads no SDL library: the tools that convert, check
# and render start without it.
#   cmake -DPROGRAM=build/serpent-tools -P loads_no_sdl.cmake
execute_process(COMMAND ldd ${PROGRAM} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0 AND out MATCHES "not a dynamic executable")
    # Linked statically: it loads nothing, and its dynamic section, if any,
    # must say so too.
    execute_process(COMMAND readelf -d ${PROGRAM} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(out MATCHES "NEEDED")
        message(FATAL_ERROR "${PROGRAM} is static for ldd but needs libraries:\n${out}")
    endif()
endif()
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "ldd ${PROGRAM} failed:\n${out}")
endif()
string(TOLOWER "${out}" lower)
if(lower MATCHES "sdl")
    message(FATAL_ERROR "${PROGRAM} loads SDL:\n${out}")
endif()

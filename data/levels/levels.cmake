# The level files, compiled from their sources in this folder. A level that
# fails 'serpent-tools level check' fails the build. The sources are numbered
# from level000.txt on without a gap; each one found here is built.
file(GLOB _level_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/level[0-9][0-9][0-9].txt)
list(LENGTH _level_sources SERPENT_LEVEL_COUNT)
set(SERPENT_LEVEL_FILES)
math(EXPR _last "${SERPENT_LEVEL_COUNT} - 1")
foreach(_i RANGE ${_last})
    string(LENGTH "${_i}" _digits)
    if(_digits EQUAL 1)
        set(_nr "00${_i}")
    elseif(_digits EQUAL 2)
        set(_nr "0${_i}")
    else()
        set(_nr "${_i}")
    endif()
    set(_src ${CMAKE_CURRENT_LIST_DIR}/level${_nr}.txt)
    set(_out ${SERPENT_GAMEDATA_DIR}/LEVEL${_nr}.LVL)
    add_custom_command(
        OUTPUT ${_out}
        COMMAND serpent-tools level compile --check ${_src} ${_out}
        DEPENDS ${_src} serpent-tools
        COMMENT "Compiling level${_nr}.txt"
        VERBATIM)
    list(APPEND SERPENT_LEVEL_FILES ${_out})
endforeach()
add_custom_target(levels ALL DEPENDS ${SERPENT_LEVEL_FILES})

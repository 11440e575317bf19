# The terminal back-end: a native program's, through ncursesw.
if(EMSCRIPTEN)
    return()
endif()
serpent_folder_library(serpent_host_tty host-tty host/tty)
target_link_libraries(serpent_host_tty PUBLIC serpent_host_common serpent_curses_libs)
serpent_add_backend(serpent_host_tty)

# The window back-end: SDL2's window, audio and game controllers. Without
# SDL2 its files build to stubs that report that there is no window or
# sound.
if(EMSCRIPTEN)
    return()
endif()
serpent_folder_library(serpent_host_sdl host-sdl host/sdl)
target_link_libraries(serpent_host_sdl PUBLIC serpent_host_common)
if(SDL2_FOUND)
    target_link_libraries(serpent_host_sdl PUBLIC PkgConfig::SDL2)
    target_compile_definitions(serpent_host_sdl PUBLIC SERPENT_HAVE_SDL2=1)
endif()
# Only to keep the sound library's own error messages off the terminal.
if(SDL2_FOUND AND ALSA_FOUND)
    target_link_libraries(serpent_host_sdl PRIVATE PkgConfig::ALSA)
    target_compile_definitions(serpent_host_sdl PRIVATE SERPENT_HAVE_ALSA=1)
endif()
serpent_add_backend(serpent_host_sdl)

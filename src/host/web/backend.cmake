# The browser page's back-end, in the Emscripten build. Natively only its
# key translation is built, plain C++, for its tests.
if(EMSCRIPTEN)
    serpent_folder_library(serpent_host_web host-web host/web)
    target_link_libraries(serpent_host_web PUBLIC serpent_host_common)
    serpent_add_backend(serpent_host_web)
else()
    serpent_layer_root(host-web host/web)
    add_library(serpent_host_web_keys STATIC ${CMAKE_SOURCE_DIR}/src/host/web/web_keys.cpp)
    target_include_directories(serpent_host_web_keys PUBLIC ${SERPENT_LAYERS_DIR}/host-web)
    target_link_libraries(serpent_host_web_keys PUBLIC serpent_host_common)
endif()

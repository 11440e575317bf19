# The layers' include trees. Every include is written "folder/file.h"; each
# library compiles against an include tree of its own, build/layers/<name>/,
# that holds links to just the folders it may see (a folder may be nested:
# host/common). An include that runs up a layer finds no file and fails the
# build (tests/layers checks that it does).
set(SERPENT_LAYERS_DIR ${CMAKE_BINARY_DIR}/layers)
function(serpent_layer_root name)
    set(root ${SERPENT_LAYERS_DIR}/${name})
    file(REMOVE_RECURSE ${root})
    file(MAKE_DIRECTORY ${root})
    foreach(folder IN LISTS ARGN)
        get_filename_component(parent ${root}/${folder} DIRECTORY)
        file(MAKE_DIRECTORY ${parent})
        file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src/${folder} ${root}/${folder} SYMBOLIC)
    endforeach()
endfunction()

# The sources of one folder (those whose names match PATTERN, by default
# all), files added later included.
function(serpent_folder_sources var folder)
    set(pattern *.cpp)
    if(ARGC GREATER 2)
        set(pattern ${ARGV2})
    endif()
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${folder}/${pattern})
    set(${var} ${sources} PARENT_SCOPE)
endfunction()

# A library of one folder's sources that compiles against the layer tree
# NAME, which holds that folder alone: it sees what it links besides.
#   serpent_folder_library(TARGET NAME FOLDER [EXCLUDE file...])
function(serpent_folder_library target name folder)
    cmake_parse_arguments(PARSE_ARGV 3 arg "" "" "EXCLUDE")
    serpent_layer_root(${name} ${folder})
    serpent_folder_sources(sources ${folder})
    foreach(file IN LISTS arg_EXCLUDE)
        list(REMOVE_ITEM sources ${CMAKE_SOURCE_DIR}/src/${folder}/${file})
    endforeach()
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${SERPENT_LAYERS_DIR}/${name})
endfunction()

# A back-end's library (src/host/NAME/backend.cmake), for the game's
# program to link.
function(serpent_add_backend target)
    set_property(GLOBAL APPEND PROPERTY SERPENT_BACKENDS ${target})
endfunction()

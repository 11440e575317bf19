# The game's translations: each po/LANG.po named in po/LINGUAS is checked and
# compiled by msgfmt (GNU gettext) at build time, and the compiled catalogs
# are built into the program (host/common/messages.cpp reads them), so that a game
# run from the build tree, an installed one and the page all have them.
#   serpent_catalogs(VAR)  sets VAR to the generated source to compile.
set(SERPENT_PO_DIR ${CMAKE_CURRENT_LIST_DIR})
function(serpent_catalogs var)
    find_program(SERPENT_MSGFMT msgfmt REQUIRED)
    file(STRINGS ${SERPENT_PO_DIR}/LINGUAS languages REGEX "^[a-z]")
    set(out ${CMAKE_BINARY_DIR}/po)
    file(MAKE_DIRECTORY ${out})
    set(mos)
    set(pairs)
    foreach(lang IN LISTS languages)
        add_custom_command(OUTPUT ${out}/${lang}.mo
            COMMAND ${SERPENT_MSGFMT} --check --strict -o ${out}/${lang}.mo ${SERPENT_PO_DIR}/${lang}.po
            DEPENDS ${SERPENT_PO_DIR}/${lang}.po
            COMMENT "Checking and compiling the ${lang} catalog")
        list(APPEND mos ${out}/${lang}.mo)
        list(APPEND pairs "${lang}=${out}/${lang}.mo")
    endforeach()
    string(REPLACE ";" "," pairs "${pairs}")
    add_custom_command(OUTPUT ${out}/catalogs.cpp
        COMMAND ${CMAKE_COMMAND} -DOUT=${out}/catalogs.cpp "-DCATALOGS=${pairs}"
                -P ${SERPENT_PO_DIR}/embed.cmake
        DEPENDS ${mos} ${SERPENT_PO_DIR}/embed.cmake ${SERPENT_PO_DIR}/LINGUAS)
    set(${var} ${out}/catalogs.cpp PARENT_SCOPE)
endfunction()

# The song: composed from its score by serpent-data (data/builder) into SERPENT.MOD.
set(SERPENT_SONG_SCORE ${CMAKE_CURRENT_LIST_DIR}/serpent.score)
set(SERPENT_SONG ${SERPENT_GAMEDATA_DIR}/SERPENT.MOD)
add_custom_command(
    OUTPUT ${SERPENT_SONG}
    COMMAND serpent-data mod-compose ${SERPENT_SONG_SCORE} ${SERPENT_SONG}
    DEPENDS serpent-data ${SERPENT_SONG_SCORE}
    COMMENT "Composing SERPENT.MOD"
    VERBATIM)
add_custom_target(serpent_song ALL DEPENDS ${SERPENT_SONG})

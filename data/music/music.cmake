# The song: composed from its score by serpent-tools into SERPENT.MOD.
set(SERPENT_SONG_SCORE ${CMAKE_CURRENT_LIST_DIR}/serpent.score)
set(SERPENT_SONG ${SERPENT_GAMEDATA_DIR}/SERPENT.MOD)
add_custom_command(
    OUTPUT ${SERPENT_SONG}
    COMMAND serpent-tools mod-compose ${SERPENT_SONG_SCORE} ${SERPENT_SONG}
    DEPENDS serpent-tools ${SERPENT_SONG_SCORE}
    COMMENT "Composing SERPENT.MOD"
    VERBATIM)
add_custom_target(serpent_song ALL DEPENDS ${SERPENT_SONG})

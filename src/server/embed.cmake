# Writes a C++ source that holds the leaderboard page's files as strings.
#   cmake -DOUT=board_page.cpp -DDIR=src/server/board -P embed.cmake
set(out "// Generated from src/server/board/ by src/server/embed.cmake.\n#include \"server/board_page.h\"\n\nnamespace server {\n")
foreach(pair "kBoardHtml;index.html" "kBoardJs;board.js" "kBoardCss;board.css")
    list(GET pair 0 name)
    list(GET pair 1 file)
    file(READ ${DIR}/${file} text)
    string(APPEND out "const char* const ${name} = R\"serpent_embed(${text})serpent_embed\";\n")
endforeach()
string(APPEND out "\n}  // namespace server\n")
file(WRITE ${OUT}.tmp "${out}")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)

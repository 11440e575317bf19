// The leaderboard page's files (src/server/board/), built into the server.
#pragma once

namespace server {

extern const char* const kBoardHtml;
extern const char* const kBoardJs;
extern const char* const kBoardCss;

}  // namespace server

// The player's game directory and its fill from the bundled game: the
// levels, the song and an empty high-score table, put there on the first
// start and whenever one of them is missing. A file that is there already
// is never replaced, so the player's scores and edited levels stay.
#pragma once

#include <string>
#include <vector>

namespace app {

// SERPENT_GAME_DIR when it is set; else tangled-serpent in XDG_DATA_HOME
// when that is an absolute path, else in HOME/.local/share; "" when none
// of them is known.
std::string player_game_dir();

enum class Fill {
    Everything,  // the player's game directory: made when missing
    TableOnly,   // a level pack: only a table, where it has none
};

struct FillResult {
    std::vector<std::string> added;  // the names put into the directory, in order
    std::string song;                // the bundle's song (its first .MOD by name), "" for none
};

// Puts into `dir` what it lacks of `bundle` (LEVELnnn.LVL and *.MOD), and
// an empty HIGHSCOR.DAT, or only the table. Each file is written under a
// temporary name and moved into place only if the name is still free, so
// an interrupted start leaves no half file and a file that appears
// meanwhile stays. False and why in `error` when the directory cannot be
// made or a file cannot be put there (what was put there before stays).
bool fill_game_dir(const std::string& dir, const std::string& bundle, Fill what, FillResult* result,
                   std::string* error);

// The first .MOD of `dir` by name, "" for none.
std::string first_song(const std::string& dir);

}  // namespace app

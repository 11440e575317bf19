// The replays a game directory keeps: the last game's, LASTGAME.TSR, and
// one for each game in the high-score table, SCORE-xxxxxxxx.TSR (named by
// a hash of its entry), for as long as its entry is there.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "replay/format.h"
#include "replay/recorder.h"

struct Highscoretile_tag;

namespace replay {

constexpr const char* kLastGameFile = "LASTGAME.TSR";

// "SCORE-1a2b3c4d.TSR" for a table entry (its name, sign, score and level).
std::string entry_replay_name(const Highscoretile_tag& entry);

// A game that entered the high-score table, with its replay as kept: what
// a leaderboard takes. Name and sign as the table holds them (code page 437).
struct KeptEntry {
    std::string name, sign;
    int32_t score = 0;
    int16_t level = 0;
    std::string file;            // its SCORE-xxxxxxxx.TSR
    std::vector<uint8_t> bytes;  // the replay
};

// Records every game while it lives and keeps the replays in the current
// directory. Replays that could not be kept cost one line, `notes()`.
class Keeper {
  public:
    explicit Keeper(const RecordingSetup& setup);
    ~Keeper();
    Keeper(const Keeper&) = delete;
    Keeper& operator=(const Keeper&) = delete;

    const std::vector<std::string>& notes() const { return notes_; }
    // The last game's replay file, "" when none was written.
    const std::string& last_written() const { return last_; }
    // How often the replay files changed (a page stores them afresh).
    size_t written() const { return written_; }
    // Called once the replay of a new table entry is kept.
    std::function<void(const KeptEntry&)> on_entry;

  private:
    static void on_saved(const Highscoretile_tag* entry);
    void game(const Replay* replay, const std::string& failure);
    void note(const std::string& line);

    Recorder recorder_;
    std::vector<uint8_t> pending_;  // the last game, for its table entry
    std::vector<std::string> notes_;
    std::string last_;
    size_t written_ = 0;
};

// Removes every SCORE-*.TSR in the current directory whose entry is no
// longer in the table (HighScore, as loaded or saved last).
void prune_score_replays();

}  // namespace replay

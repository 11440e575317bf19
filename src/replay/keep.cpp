/*
 * Keeps finished games' replays in the current directory. The recorder hands each game to
 * Keeper::game, which encodes it into pending_ and writes it as the last game's file. When the
 * high-score table is saved, on_saved writes the same bytes again under the new entry's name and
 * then prunes the files whose entries are gone. So game has to run before on_saved, or the entry
 * gets no replay.
 */
#include "replay/keep.h"

#include <dirent.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <set>

#include "frontend/highscor.h"
#include "replay/state.h"

namespace replay {
namespace {

// on_saved is static and finds its object here, so only one Keeper at a time may live.
Keeper* active = nullptr;

// A full field has no closing 0, so the length also stops at the array's size.
size_t field_length(const char* field, size_t max) {
    size_t n = 0;
    while (n < max && field[n]) ++n;
    return n;
}

}  // namespace

std::string entry_replay_name(const Highscoretile_tag& e) {
    Sha256Hasher h;
    // The lengths go into the hash so that name AB with sign C differs from name A with sign BC.
    const uint8_t name_len = uint8_t(field_length(e.Name, sizeof e.Name));
    const uint8_t sign_len = uint8_t(field_length(e.Sign, sizeof e.Sign));
    h.update(&name_len, 1);
    h.update(e.Name, name_len);
    h.update(&sign_len, 1);
    h.update(e.Sign, sign_len);
    const uint8_t numbers[6] = {uint8_t(e.Punkte),       uint8_t(e.Punkte >> 8),
                                uint8_t(e.Punkte >> 16), uint8_t(uint32_t(e.Punkte) >> 24),
                                uint8_t(e.LevelNr),      uint8_t(uint16_t(e.LevelNr) >> 8)};
    h.update(numbers, sizeof numbers);
    std::string id = hex(h.finish(), 4);
    for (char& c : id) c = char(std::toupper(static_cast<unsigned char>(c)));
    return "SCORE-" + id + ".TSR";
}

void prune_score_replays() {
    // Against a table that is not loaded, every score file would look orphaned and be deleted.
    if (highscor_load != 1) return;
    std::set<std::string> keep;
    for (const Highscoretile_tag& e : HighScore)
        if (e.Punkte != 0 || e.LevelNr != 0 || e.Name[0]) keep.insert(entry_replay_name(e));
    DIR* d = opendir(".");
    if (!d) return;
    // Names are collected first and removed after closedir, so the directory does not change while
    // it is read.
    std::vector<std::string> gone;
    while (const dirent* de = readdir(d)) {
        const std::string name = de->d_name;
        if (name.size() == 18 && name.rfind("SCORE-", 0) == 0 && name.ends_with(".TSR") &&
            !keep.count(name))
            gone.push_back(name);
    }
    closedir(d);
    for (const std::string& name : gone) unlink(name.c_str());
}

Keeper::Keeper(const RecordingSetup& setup)
    : recorder_(setup, [this](const Replay* r, const std::string& failure) { game(r, failure); }) {
    active = this;
    highscore_saved_hook = &Keeper::on_saved;
}

Keeper::~Keeper() {
    highscore_saved_hook = nullptr;
    active = nullptr;
}

void Keeper::note(const std::string& line) {
    // Replays that cannot be written cost one line, the first failure's.
    if (notes_.empty()) notes_.push_back(line);
}

void Keeper::game(const Replay* replay, const std::string& failure) {
    // Cleared first, so that after a failed recording the previous game's replay cannot be filed
    // under this game's entry.
    pending_.clear();
    if (!replay) {
        note("serpent: the last game's replay was not kept: " + failure);
        return;
    }
    pending_ = encode(*replay);
    std::string why;
    if (write_file_atomically(kLastGameFile, pending_, &why)) {
        last_ = kLastGameFile;
        ++written_;
    } else
        note(std::string("serpent: the last game's replay could not be written to ") +
             kLastGameFile + " (" + why + ")");
}

void Keeper::on_saved(const Highscoretile_tag* entry) {
    Keeper* k = active;
    if (!k) return;
    if (entry && !k->pending_.empty()) {
        // The entry may not have made the table. Whole records are compared, so it has to match
        // the table's copy byte for byte, even behind the ends of the strings.
        bool in_table = false;
        for (const Highscoretile_tag& e : HighScore)
            in_table = in_table || std::memcmp(&e, entry, sizeof e) == 0;
        std::string why;
        const std::string name = entry_replay_name(*entry);
        if (in_table && write_file_atomically(name, k->pending_, &why)) {
            ++k->written_;
            if (k->on_entry) {
                KeptEntry kept;
                kept.name.assign(entry->Name, field_length(entry->Name, sizeof entry->Name));
                kept.sign.assign(entry->Sign, field_length(entry->Sign, sizeof entry->Sign));
                kept.score = entry->Punkte;
                kept.level = entry->LevelNr;
                kept.file = name;
                kept.bytes = k->pending_;
                k->on_entry(kept);
            }
        } else if (in_table)
            k->note("serpent: the replay of the high-score entry could not be written to " + name +
                    " (" + why + ")");
        // One game serves one entry: a later save must not reuse its replay.
        k->pending_.clear();
    }
    prune_score_replays();
    ++k->written_;
}

}  // namespace replay

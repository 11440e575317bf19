// The high-score table: eight results in memory, kept in HIGHSCOR.DAT in
// the current directory, every byte XORed with a repeating key.
#pragma once

#include <cstdint>
#include <cstdio>

// One entry, 32 bytes, laid out as in the file (little-endian numbers).
#pragma pack(push, 1)
struct Highscoretile_tag {
    char Name[21];  // at most 20 characters and a zero byte
    char Sign[4];   // three characters and a zero byte
    uint8_t pad;    // alignment byte; carries no meaning
    int32_t Punkte;
    int16_t LevelNr;
};
#pragma pack(pop)
static_assert(sizeof(Highscoretile_tag) == 32);

constexpr int16_t kHighScoreEntries = 8;
constexpr int32_t kHighScoreBytes = kHighScoreEntries * 32;
extern const char* kHighScoreFile;  // "HIGHSCOR.DAT"
// The new table is written to a file of this name plus a unique ending
// before it replaces the old one.
extern const char* kHighScoreTmpFile;

extern Highscoretile_tag HighScore[kHighScoreEntries];  // [0] the best result
extern int16_t highscor_load;  // 1 once the file was read; else nothing is shown or saved
// Why the table is not kept, for a note after the game (errno values, 0 when
// all is well): the failed load at start-up (EACCES for a file that may not
// be written, ENOENT for none), and the last save that wrote nothing.
extern int highscor_load_error;
extern int highscor_save_error;
// The index in HighScore of the entry just typed, -1 when there is none. The
// save puts that entry into the table as the file holds it at that moment.
extern int16_t highscor_new;

// Reads the table once at start-up; a missing file leaves highscor_load 0.
void LoadHighScore();
// Writes the table, while highscor_load is 1, under a lock on the table
// file, so that games sharing one table take turns. With a new entry
// (highscor_new), the table is first read again from the file under the lock
// and the entry placed into it; HighScore then holds what was saved. A table
// that may no longer be written is left alone (highscor_save_error EACCES);
// a lock that another program holds for more than 5 s gives EWOULDBLOCK. The
// old file is replaced only once the new one is completely on disk, so a
// failed save loses nothing. In a directory that takes no new file, and for
// a table with more than one link, the file is overwritten in place with a
// single write.
void SaveHighScore();
// Set by a host that keeps the game directory somewhere else as well (the
// browser page, which shares the table among its tabs): called by
// SaveHighScore with 0 before it takes the table's lock, so that the host
// may bring the file up to date under a lock of its own, and with 1 once the
// table is written, so that the host stores it before the game goes on.
extern void (*highscor_save_hook)(int16_t phase);
// Called at the end of every save, with the new entry when the save wrote
// one (HighScore then holds the table as saved), else with nullptr: the
// replays kept for the table's entries follow it. Unset: nothing.
extern void (*highscore_saved_hook)(const Highscoretile_tag* entry);
// proof 1: first places Player's result and asks for sign and name. Then
// shows the table until a key is pressed. Returns at once while the file was
// not loaded.
void ShowHighScore(uint8_t proof);

// Byte transfers with the repeating XOR key `key` (its length is the period;
// the key starts afresh on each call). A byte read past the end of the file
// counts as FFh, as the end-of-file value does.
void fread_chiffre(uint8_t* dest, int32_t count, FILE* file, const char* key);
void fwrite_chiffre(const uint8_t* src, int32_t count, FILE* file, const char* key);

// The place a result of `punkte` at level `levelnr` takes in the table, 0..7,
// or -1 when it beats no entry.
int16_t HighScorePlace(int32_t punkte, int16_t levelnr);

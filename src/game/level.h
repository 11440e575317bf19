// Level files LEVEL000.LVL .. LEVEL999.LVL in the current directory, each the
// 3642-byte image of a Level_tag. The player's level N is file N - 1.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/records.h"

// 0 when the level file numbered `nr` exists and may be opened for update,
// -1 otherwise. Sets LevelFileName unless `nr` is outside 0..999. A file
// without any write permission bit counts as absent, for every user alike.
int16_t GibtsNochALevel(int16_t nr);

// Reads the file into Level. A short file fills only the first part; the
// rest keeps what was there. A file that cannot be opened leaves Level alone.
void Load_Level(const char* levelfile);

// Results of CheckLevelFile.
constexpr int16_t kLevelOk = 0;
constexpr int16_t kLevelUnreadable = 1;  // cannot be opened
constexpr int16_t kLevelShort = 2;       // fewer than 3642 bytes
constexpr int16_t kLevelBadStart = 3;    // wurm_beg_len is 0 or above 20
constexpr int16_t kLevelTooLong = 4;     // start plus all growth above 300 segments
constexpr int16_t kLevelNoRoom = 5;      // no free cell for the number

// Tells whether the level file `name` can be played safely. On a refusal it
// writes a one-line reason naming the file into `reason` (when not null),
// e.g. "LEVEL003.LVL is damaged: 1200 bytes, 3642 expected".
int16_t CheckLevelFile(const char* name, char* reason, size_t reasonsize);

// The same checks on a decoded level (`size` bytes long on disk).
int16_t CheckLevel(const Level_tag& level, size_t size, const char* name, char* reason,
                   size_t reasonsize);

// Load_Level for the game: reads the file once and takes it into Level only
// when CheckLevel accepts it; otherwise Level stays as it was and `reason`
// says why. kLevelOk or one of the refusal codes.
int16_t Load_Level_Checked(const char* levelfile, char* reason, size_t reasonsize);

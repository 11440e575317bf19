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

// The limits of a level, one set for the game's refusal of a level file and
// for the level checker. The level area, where the head may go: columns
// 2..77, rows 1..23 (the edge test of every move).
constexpr int16_t kAreaMinX = 2, kAreaMaxX = 77, kAreaMinY = 1, kAreaMaxY = 23;
// Where a number may appear: the free cells of columns 2..76, rows 1..22.
constexpr int16_t kNumberMaxX = 76, kNumberMaxY = 22;
// Starting directions 0..3 (left, right, up, down); worm colour modes 0..17.
constexpr uint8_t kMaxRichtung = 3;
constexpr uint8_t kMaxWurmColor = 17;
// The status line shows "Level: N   " and the name between the player's
// name and the lives; a name of more characters runs over them.
constexpr int16_t kLevelNameShown = 30;

constexpr bool InLevelArea(int x, int y) {
    return x >= kAreaMinX && x <= kAreaMaxX && y >= kAreaMinY && y <= kAreaMaxY;
}
// A starting segment the game can play: inside the area, on an upper or
// lower half.
constexpr bool PlayableStartSegment(const Wurmtile_tag& t) {
    return InLevelArea(t.x, t.y) && (t.p == kHalfUpper || t.p == kHalfLower);
}

// Results of CheckLevelFile.
constexpr int16_t kLevelOk = 0;
constexpr int16_t kLevelUnreadable = 1;    // cannot be opened
constexpr int16_t kLevelShort = 2;         // fewer than 3642 bytes
constexpr int16_t kLevelBadStart = 3;      // wurm_beg_len is 0 or above 20
constexpr int16_t kLevelTooLong = 4;       // start plus all growth above 300 segments
constexpr int16_t kLevelNoRoom = 5;        // no free cell for the number
constexpr int16_t kLevelBadDirection = 6;  // wurm_richtung above 3
constexpr int16_t kLevelBadSegment = 7;    // a starting segment outside the area or on no half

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

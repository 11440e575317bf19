/*
 * Finds, reads and checks level files. A file image is decoded by LevelFromBytes into a Level_tag,
 * which CheckLevel then judges. The checked load does this on a copy and changes the shared Level
 * only on acceptance, while Load_Level decodes straight into it without checks. Files are opened
 * for update though only read, so one the player may not write is turned down like an absent one.
 */
#include "game/level.h"

#include <sys/stat.h>

#include <cstdio>

#include "game/records.h"
#include "screen/kv_uti.h"

// A file that grants nobody write access is what a read-only attribute
// was: it counts as absent, whoever runs the game (the superuser could open
// it for update all the same).
static bool IsWritableFile(std::FILE* f) {
    // Asks about the open handle rather than the name, so the answer concerns the very file that
    // was opened.
    struct stat st;
    if (fstat(fileno(f), &st) != 0) return false;
    return S_ISREG(st.st_mode) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
}

int16_t GibtsNochALevel(int16_t nr) {
    if (nr > 999 || nr < 0) return -1;
    char name[13];
    char digits[8];
    name[0] = 0;
    if (nr >= 100)
        mstrcat(name, "LEVEL");
    else if (nr >= 10)
        mstrcat(name, "LEVEL0");
    else
        mstrcat(name, "LEVEL00");
    // 7 gives LEVEL00, 7 and .LVL: twelve characters and the zero byte, which fill name exactly.
    std::snprintf(digits, sizeof digits, "%d", nr);
    mstrcat(name, digits);
    mstrcat(name, ".LVL");
    mstrcpy(LevelFileName, name);

    std::FILE* f = std::fopen(LevelFileName, "r+b");
    if (!f) return -1;
    bool writable = IsWritableFile(f);
    std::fclose(f);
    return writable ? 0 : -1;
}

// Reads at most one file image; returns the number of bytes read, or -1
// when the file does not open.
static long ReadLevelImage(const char* levelfile, const char* mode,
                           uint8_t image[kLevelFileBytes]) {
    std::FILE* f = std::fopen(levelfile, mode);
    if (!f) return -1;
    size_t n = std::fread(image, 1, kLevelFileBytes, f);
    std::fclose(f);
    return long(n);
}

void Load_Level(const char* levelfile) {
    uint8_t image[kLevelFileBytes];
    long n = ReadLevelImage(levelfile, "r+b", image);
    if (n < 0) return;
    LevelFromBytes(image, size_t(n), &Level);
}

static bool HasRoomForNumber(const Level_tag& level) {
    // Capped so that the segment loop reads at most kMaxWurmBeg entries, whatever count the level
    // carries.
    int16_t segments = level.wurm_beg_len <= kMaxWurmBeg ? level.wurm_beg_len : kMaxWurmBeg;
    for (int y = kAreaMinY; y <= kNumberMaxY; y++) {
        for (int x = kAreaMinX; x <= kNumberMaxX; x++) {
            // Two bytes a cell, 76 cells a row, starting at column 2, row 1: x 5, y 3 gives 2 *
            // (152 + 3) = 310, the character byte. Only character 0 counts as free.
            if (level.level_data[2 * (76 * (y - 1) + (x - 2))] != 0) continue;
            bool worm = false;
            for (int i = 0; i < segments && !worm; i++)
                worm = level.wurm_beg[i].x == x && level.wurm_beg[i].y == y;
            if (!worm) return true;
        }
    }
    return false;
}

// Stops at the first failure. The size comes first, since a short image leaves fields the file
// never filled, and the segment count is bounded before the loop over wurm_beg relies on it.
int16_t CheckLevel(const Level_tag& level, size_t size, const char* name, char* reason,
                   size_t reasonsize) {
    char dummy[1];
    // Lets the checks below print without testing for null; given one byte, snprintf stores just
    // the zero.
    if (!reason || reasonsize == 0) {
        reason = dummy;
        reasonsize = sizeof dummy;
    }
    reason[0] = 0;
    if (size < kLevelFileBytes) {
        std::snprintf(reason, reasonsize, "%s is damaged: %zu bytes, %zu expected", name, size,
                      kLevelFileBytes);
        return kLevelShort;
    }
    if (level.wurm_beg_len == 0 || level.wurm_beg_len > kMaxWurmBeg) {
        std::snprintf(reason, reasonsize,
                      "%s is damaged: the worm starts with %d segments, 1 to %d allowed", name,
                      level.wurm_beg_len, kMaxWurmBeg);
        return kLevelBadStart;
    }
    // Summed as int, so byte-sized growths cannot wrap: a start of 20 with growths totalling 281
    // makes 301 and is refused.
    int total = level.wurm_beg_len;
    for (uint8_t growth : level.wurm_lengthen) total += growth;
    if (total > kMaxWurmTeile) {
        std::snprintf(reason, reasonsize,
                      "%s is damaged: the worm would grow to %d segments, %d at most", name, total,
                      kMaxWurmTeile);
        return kLevelTooLong;
    }
    if (level.wurm_richtung > kMaxRichtung) {
        std::snprintf(reason, reasonsize, "%s is damaged: starting direction %d, 0 to %d allowed",
                      name, level.wurm_richtung, kMaxRichtung);
        return kLevelBadDirection;
    }
    for (int i = 0; i < level.wurm_beg_len; i++) {
        const Wurmtile_tag& t = level.wurm_beg[i];
        if (!PlayableStartSegment(t)) {
            std::snprintf(reason, reasonsize, "%s is damaged: starting segment %d at %d,%d half %d",
                          name, i, t.x, t.y, t.p);
            return kLevelBadSegment;
        }
    }
    if (!HasRoomForNumber(level)) {
        std::snprintf(reason, reasonsize, "%s is damaged: no free cell for the numbers", name);
        return kLevelNoRoom;
    }
    return kLevelOk;
}

static int16_t ReadAndCheck(const char* name, Level_tag* level, char* reason, size_t reasonsize) {
    uint8_t image[kLevelFileBytes];
    long n = ReadLevelImage(name, "r+b", image);
    if (n < 0) {
        if (reason && reasonsize) std::snprintf(reason, reasonsize, "%s cannot be opened", name);
        return kLevelUnreadable;
    }
    LevelFromBytes(image, size_t(n), level);
    return CheckLevel(*level, size_t(n), name, reason, reasonsize);
}

int16_t CheckLevelFile(const char* name, char* reason, size_t reasonsize) {
    // Zeroed first, so whatever a short file leaves out reads as 0.
    Level_tag level{};
    return ReadAndCheck(name, &level, reason, reasonsize);
}

int16_t Load_Level_Checked(const char* levelfile, char* reason, size_t reasonsize) {
    // A file is decoded before it is judged, so the work is done on a copy and a refused one never
    // reaches Level.
    Level_tag level = Level;
    int16_t result = ReadAndCheck(levelfile, &level, reason, reasonsize);
    if (result == kLevelOk) Level = level;
    return result;
}

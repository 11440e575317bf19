/*
 * Paints a frame into the text page from the shared records Level, Env, Wurm and Player. DrawWurm
 * works back to front, as later layers overwrite earlier ones: level, number, worm, border, status
 * texts. The worm must follow the level because each segment reads its cell back before choosing a
 * character.
 */
#include "game/draw.h"

#include <cstdio>

#include "game/records.h"
#include "platform/pc.h"
#include "platform/text.h"
#include "screen/kv_uti.h"

void InitRandomCol() {
    randomize();
    RandomArrIndx = uint16_t(random(97));
    for (int i = 0; i < 97; i++) RandomColArr[i] = uint8_t(random(14) + 1);
}

void DrawLevelASM(const uint8_t* LVL_DATA) {
    for (int row = 0; row < kLevelRows; row++) {
        // A row is 160 bytes, two per cell: level row 0 starts at 160 + 4 = 164, screen column 2
        // of row 1.
        uint16_t off = uint16_t(VIDEO_OFFS + 160 * (row + 1) + 2 * 2);
        const uint8_t* src = LVL_DATA + 2 * kLevelCols * row;
        // Only the bytes that differ are written: the page ends the same,
        // and a frame costs the machine its few changed cells, not 3496
        // writes.
        uint8_t shown[2 * kLevelCols];
        vram_read(off, shown, sizeof shown);
        for (int i = 0; i < 2 * kLevelCols; i++)
            if (shown[i] != src[i]) vram_poke(uint16_t(off + i), src[i]);
    }
}

static void DrawSegments() {
    uint8_t color = Wurm.Color < 16 ? Wurm.Color : 0;
    for (int16_t i = 0; i < Wurm.Length; i++) {
        if (Wurm.Color == 16) {
            // This draws from the game's one generator, so each wrap here shifts all later
            // random() results; a replay needs the same draws.
            if (RandomArrIndx >= 97) RandomArrIndx = uint16_t(random(97));
            color = RandomColArr[RandomArrIndx];
            RandomArrIndx++;
        } else if (Wurm.Color == 17) {
            // The count restarts with each frame: the head gets 1, the 15th segment 15, and the
            // 16th wraps to 1.
            color++;
        }
        if (color > 15) color = 1;

        const Wurmtile_tag& t = Wurm.Teile[i];
        uint8_t x = uint8_t(t.x), y = uint8_t(t.y);
        // A cell holds two halves: an upper segment over a lower one (220) gives the full block
        // 219, in the later segment's colour.
        uint8_t under = GetCharXY(x, y);
        uint8_t ch;
        if (t.p == kHalfUpper)
            ch = under == 220 ? 219 : 223;
        else
            ch = under == 223 ? 219 : 220;
        PutCharXY(ch, color, x, y);
    }
}

static void DrawBorder() {
    Zeile(RandZeichen, RandColor, 0);
    Zeile(RandZeichen, RandColor, 24);
    Spalte(' ', 0x0F, 0);
    Spalte(' ', 0x0F, 79);
    Spalte(RandZeichen, RandColor, 1);
    Spalte(RandZeichen, RandColor, 78);
}

static void DrawStatus() {
    char level_txt[80], leben_txt[16], punkte_txt[24], bonus_txt[24];
    // A name without its zero byte is cut at the field's 40 bytes.
    std::snprintf(level_txt, sizeof level_txt, "Level: %d   %.*s", Player.LevelNummer,
                  int(kLevelNameBytes), Level.level_name);
    std::snprintf(leben_txt, sizeof leben_txt, "\x03 %d", Player.Leben);
    // Right-aligned to end at column 77, inside the border: three characters start at 75.
    WriteXY(leben_txt, 0x34, uint8_t(78 - mstrlen(leben_txt)), 0);
    std::snprintf(punkte_txt, sizeof punkte_txt, pc_text("Punkte: %ld"), long(Player.Punkte));
    std::snprintf(bonus_txt, sizeof bonus_txt, "Bonus: %d", Env.Actual_Bonus_Points);

    WriteXY("Xaver Quendlein", 0x3E, 2, 0);
    WriteXY(level_txt, 0x31, uint8_t((79 - mstrlen(level_txt)) / 2), 0);
    WriteXY(punkte_txt, 0x34, uint8_t((79 - mstrlen(punkte_txt)) / 2), 24);
    WriteXY(bonus_txt, 0x31, uint8_t(78 - mstrlen(bonus_txt)), 24);
    WriteXY_noAttr(Env.turbo_activ == 1 ? "Afterburner ON" : "Afterburner OFF", 2, 24);
}

void DrawWurm() {
    WaitVRetrace();
    // Also erases the worm's previous position, whose cells differ from the level.
    DrawLevelASM(Level.level_data);
    PutCharXY(uint8_t(Env.Num2Get.ch), 0x0F, uint8_t(Env.Num2Get.x), uint8_t(Env.Num2Get.y));
    DrawSegments();
    DrawBorder();
    DrawStatus();
}

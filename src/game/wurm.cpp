/*
 * Keeps the worm as an array of half-cell segments, head first, and advances it one step per call.
 * Init_Wurm fills the array from Level, TurnWurm sets the direction, MoveWurm shifts the segments,
 * and Kolissionsabfrage then judges the new position and passes on to the number test. They share
 * the globals Wurm and Level.
 */
#include "game/wurm.h"

#include <cstring>

#include "game/level.h"
#include "game/records.h"
#include "game/score.h"
#include "screen/kv_uti.h"

void SetWurmTeil(int16_t wp, int8_t xx, int8_t yy, uint8_t pp) {
    if (wp < 0 || wp >= kMaxWurmTeile) return;
    Wurm.Teile[wp].x = xx;
    Wurm.Teile[wp].y = yy;
    Wurm.Teile[wp].p = pp;
}

Wurmtile_tag WurmHeadStep(Wurmtile_tag head, uint8_t richtung) {
    switch (richtung) {
        case 0:
            head.x = int8_t(head.x - 1);
            break;
        case 1:
            head.x = int8_t(head.x + 1);
            break;
        case 2:
            // A vertical step is half a row: going up from the upper half of row 5 leads to the
            // lower half of row 4, and the next step to its upper half.
            if (head.p == kHalfUpper) {
                head.y = int8_t(head.y - 1);
                head.p = kHalfLower;
            } else {
                head.p = kHalfUpper;
            }
            break;
        case 3:
            if (head.p == kHalfLower) {
                head.y = int8_t(head.y + 1);
                head.p = kHalfUpper;
            } else {
                head.p = kHalfLower;
            }
            break;
        default:
            break;
    }
    return head;
}

void Init_Wurm() {
    // A level holds no more than 20 starting segments; a larger count would
    // read past them (such files are refused before they are played).
    Wurm.Length = Level.wurm_beg_len <= kMaxWurmBeg ? Level.wurm_beg_len : kMaxWurmBeg;
    Wurm.Lengthen = 0;
    Wurm.Richtung = Level.wurm_richtung;
    for (int16_t i = 0; i < Wurm.Length; i++)
        SetWurmTeil(i, Level.wurm_beg[i].x, Level.wurm_beg[i].y, Level.wurm_beg[i].p);
    Wurm.Color = Level.wurm_color;
}

void TurnWurm(uint8_t key) {
    // A straight reversal would put the head where Teile[1] was, just as Teile[2] moves there, and
    // count as a self collision.
    if (key == KEY_UP && Wurm.Richtung != 3)
        Wurm.Richtung = 2;
    else if (key == KEY_DOWN && Wurm.Richtung != 2)
        Wurm.Richtung = 3;
    else if (key == KEY_LEFT && Wurm.Richtung != 1)
        Wurm.Richtung = 0;
    else if (key == KEY_RIGHT && Wurm.Richtung != 0)
        Wurm.Richtung = 1;
}

void MoveWurm() {
    BonusCountdown();
    if (Wurm.Length < 1) return;

    // Saved before the shift overwrites it: a growing worm gets its new segment where the tail
    // was, one segment per move.
    Wurmtile_tag last_glied = Wurm.Teile[Wurm.Length - 1];
    std::memcpy(Wurm.TeileCopy, Wurm.Teile, sizeof(Wurmtile_tag) * size_t(Wurm.Length));

    Wurm.Teile[0] = WurmHeadStep(Wurm.Teile[0], Wurm.Richtung);

    for (int16_t i = 1; i < Wurm.Length; i++) Wurm.Teile[i] = Wurm.TeileCopy[i - 1];

    // The record holds 300 segments: growth beyond that stays pending and
    // never lands.
    if (Wurm.Lengthen > 0 && Wurm.Length < kMaxWurmTeile) {
        Wurm.Teile[Wurm.Length] = last_glied;
        Wurm.Length++;
        Wurm.Lengthen--;
    }
}

int16_t Kolissionsabfrage() {
    const Wurmtile_tag& head = Wurm.Teile[0];
    // The edge test must come first, because the offset below fits level_data just for a head
    // inside the area. Column 3, row 2 gives 2 * (76 * 1 + 1) = 154.
    if (!InLevelArea(head.x, head.y)) return kKolliEdge;

    // A wall fills its whole cell, whichever half the head is in.
    if (Level.level_data[2 * (76 * (head.y - 1) + (head.x - 2))] != 0) return kKolliWall;

    // Compares every pair, not just the head with the rest. The half counts too, so two segments
    // may share a cell if one is upper and one lower.
    for (int16_t mainpos = 0; mainpos < Wurm.Length; mainpos++) {
        const Wurmtile_tag& a = Wurm.Teile[mainpos];
        for (int16_t proofpos = int16_t(mainpos + 1); proofpos < Wurm.Length; proofpos++) {
            const Wurmtile_tag& b = Wurm.Teile[proofpos];
            if (a.x == b.x && a.y == b.y && a.p == b.p) return kKolliSelf;
        }
    }

    return NumberTest();
}

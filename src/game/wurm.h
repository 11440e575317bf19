// The worm: set-up from the level, turning, moving and the collision test.
#pragma once

#include <cstdint>

#include "game/records.h"

void SetWurmTeil(int16_t wp, int8_t xx, int8_t yy, uint8_t pp);
// Where one move takes the head: 0 left, 1 right, 2 up and 3 down by half a
// row; any other direction leaves it where it is. The one rule of the
// head's step, for the game and for the level checker.
Wurmtile_tag WurmHeadStep(Wurmtile_tag head, uint8_t richtung);
// Sets Wurm up from Level: starting segments, direction, colour, no growth.
void Init_Wurm();
// Turns the worm by a game key code; the reverse of the current direction
// and every other key change nothing.
void TurnWurm(uint8_t key);
// One move: bonus countdown, body follows the head, growth at the tail.
void MoveWurm();

constexpr int16_t kKolliNone = 0;
constexpr int16_t kKolliEdge = -1;
constexpr int16_t kKolliWall = -2;
constexpr int16_t kKolliSelf = -3;
constexpr int16_t kKolliLevelDone = -4;
// The test after a move, in this order: edges, walls, the worm itself, the
// number. 0, or one of the codes above.
int16_t Kolissionsabfrage();

// The worm: set-up from the level, turning, moving and the collision test.
#pragma once

#include <cstdint>

void SetWurmTeil(int16_t wp, int8_t xx, int8_t yy, uint8_t pp);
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

// The numbers to collect, the level bonus and the score.
#pragma once

#include <cstdint>

// 0 points, level 1, 3 spare lives.
void Init_Player();
// A fresh attempt: number 1 placed, full bonus, afterburner off.
void Init_Env();
// Places Env.Num2Get on a random free cell (columns 2..76, rows 1..22) that
// holds no worm segment. When no such cell exists the number stays put.
void GetNew_Num2Get();
// The start of every move: the bonus runs down, never below 0.
void BonusCountdown();
// The head on the number's cell: scores, places the next one and grants
// growth; -4 after the ninth number, else 0.
int16_t NumberTest();
// Player.Punkte += delta, wrapping at 32 bits as the score always did.
void AddPunkte(int32_t delta);

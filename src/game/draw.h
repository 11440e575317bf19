// The playfield: one whole frame drawn into the text page per move.
#pragma once

#include <cstdint>

void DrawWurm();
// Copies the 23 x 76 cells of a level_data into the level area.
void DrawLevelASM(const uint8_t* LVL_DATA);
// Fills RandomColArr with colours 1..14 for worm colour mode 16.
void InitRandomCol();

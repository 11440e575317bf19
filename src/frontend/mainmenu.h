// Program entry, main menu, farewell screen and the attribute sweep.
#pragma once

#include <cstdint>

// "===- Tangled Serpent -===", 25 characters: twice on the menu, twice on About.
extern const char* titletxt;

// Menu codes, chosen by the character code of the key.
constexpr int16_t kMenuQuit = 1;       // q
constexpr int16_t kMenuNewGame = 2;    // n
constexpr int16_t kMenuHighScore = 3;  // h
constexpr int16_t kMenuAbout = 4;      // a

// The program: command line, start-up, menu loop, farewell and shut-down.
// Gives the exit status: 0 after Quit, 1 when the module could not be loaded
// (ERROR_MODULE still tells why afterwards).
int16_t Main(int16_t argc, char** argv);

// Draws the menu, handles the access code, returns a menu code.
int16_t Menu();

// The farewell screen; about 1.8 s, leaves a cleared screen with the cursor on.
void EndeBox();

// Runs a highlight of attribute `attr` once over `anz` cells of row `y`,
// centred, `verz` ms per cell, giving each cell its own attribute back.
void center_setattr_back(int16_t anz, uint8_t attr, int16_t y, int16_t verz);

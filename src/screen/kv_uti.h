// Text page, keyboard, clock and string helpers.
//
// Everything draws straight into the colour text page: cell (X, Y) is at byte
// offset VIDEO_OFFS + 160 * Y + 2 * X, character byte first, attribute byte
// second. Nothing checks its arguments; callers keep positions on the screen.
//
// Strings are zero-terminated byte strings in code page 437, passed as
// `const char*` (so a literal such as "dr\x81" "cken" can be passed as is).
#pragma once

#include <cstdint>

// ---- Globals the front end sets ----------------------------------------------
extern uint16_t VIDEO_OFFS;         // offset of the text page all drawing goes to
extern uint8_t is_cheatmode_activ;  // 1 while the cheat mode is on; GetKey reads it

// ---- Cursor state -------------------------------------------------------------
extern uint8_t CURSORFLAG;    // 1 while the hardware cursor is shown
extern uint16_t CURSORSHAPE;  // shape saved by CursorOff: start line high, end line low

// ---- Text page ---------------------------------------------------------------
void ClearScreen(uint8_t ZEICHEN, uint8_t ATTR);
void CopyPage(uint16_t SRC_OFF, uint16_t DST_OFF);
void WriteXY(const char* STRI, uint8_t ATTR, uint8_t X, uint8_t Y);
void WriteXY_noAttr(const char* STRI, uint8_t X, uint8_t Y);
void PutCharXY(uint8_t ZEICHEN, uint8_t ATTR, uint8_t X, uint8_t Y);
void PutCharOffset(uint8_t ZEICHEN, uint8_t ATTR, uint16_t OFF);
uint8_t GetCharXY(uint8_t X, uint8_t Y);
void PutAttributXY(uint8_t ATTR, uint8_t X, uint8_t Y);
uint8_t GetAttributXY(uint8_t X, uint8_t Y);
void Box(uint8_t ZEICHEN, uint8_t ATTR, uint8_t X, uint8_t Y, uint8_t W, uint8_t H);
void Zeile(uint8_t ZEICHEN, uint8_t ATTR, uint8_t Y);
void Spalte(uint8_t ZEICHEN, uint8_t ATTR, uint8_t X);
void FillScreen(uint8_t ZEICHEN, uint8_t ATTR, uint16_t OFF, uint16_t ANZ);
void FillScreenAttribut(uint8_t ATTR, uint16_t OFF, uint16_t ANZ);
void InvertXY(uint8_t X, uint8_t Y, uint16_t ANZ);

// ---- Display adapter -----------------------------------------------------------
void WaitVRetrace();
void SetStartAddress(uint16_t ADDR);
void CursorOff();
void CursorOn();
void SetCursorPos(uint8_t X, uint8_t Y);

// ---- Game key codes, as GetKey returns them --------------------------------------
constexpr uint8_t KEY_NONE = 0;
constexpr uint8_t KEY_UP = 1;
constexpr uint8_t KEY_DOWN = 2;
constexpr uint8_t KEY_RIGHT = 4;
constexpr uint8_t KEY_LEFT = 8;
constexpr uint8_t KEY_ESC = 0x2D;
constexpr uint8_t KEY_AFTERBURNER = 0x2E;
constexpr uint8_t KEY_SPACE = 0x2F;
constexpr uint8_t KEY_PAUSE = 0x30;
constexpr uint8_t KEY_CHEAT_LIVES = 0x31;
constexpr uint8_t KEY_CHEAT_POINTS = 0x32;
constexpr uint8_t KEY_HELP = 0x33;
constexpr uint8_t KEY_CHEAT_LEVEL = 0x34;
constexpr uint8_t KEY_CHEAT_SLOW = 0x35;

// ---- Keyboard ------------------------------------------------------------------
uint8_t GetKey();    // one game key code, never waits
uint16_t WaitKey();  // key word (scan code high, character low), waits for it
uint16_t IsKey();    // 0, or the waiting key word, which stays in the buffer

// ---- Clock and waits -------------------------------------------------------------
// Clock units are 256 timer input clocks (about 214.55 us) since midnight.
void InitClock();
int32_t GetClock();
void Delay(uint16_t X);  // milliseconds
void writeln_charbychar(const char* STRI, uint8_t ATTR, uint8_t X, uint8_t Y, uint16_t VERZ);

// ---- Strings ---------------------------------------------------------------------
uint16_t mstrlen(const char* STRI);
char* mstrcpy(char* DST, const char* SRC);
char* mstrcat(char* DST, const char* SRC);

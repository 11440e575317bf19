// Frames of box-drawing characters, filled boxes and centred texts.
//
// easydouble 1 draws a single-line frame, any other value a double-line one.
// A frame at (x, y) of size w x h includes its border; its inside starts at
// (x + 1, y + 1). Texts are zero-terminated CP437 strings.
#pragma once

#include <cstdint>

void Rahmen(uint8_t easydouble, uint8_t rahmenattr, uint8_t x, uint8_t y, uint8_t w, uint8_t h);
void RahmenBox(uint8_t easydouble, uint8_t rahmenattr, uint8_t hinterzeichen, uint8_t hinterattr,
               uint8_t x, uint8_t y, uint8_t w, uint8_t h);
void CenterTextX_noAttr(const char* txt, uint8_t y);
void CenterTextXn_RahmenBox(const char* txt, uint8_t yy, uint8_t easydouble, uint8_t rahmenattr,
                            uint8_t hinterzeichen, uint8_t hinterattr, uint8_t x, uint8_t y,
                            uint8_t w, uint8_t h);
void Center_Rahmen_Text(const char* txt, uint8_t easydouble, uint8_t rahmenattr,
                        uint8_t hinterzeichen, uint8_t hinterattr);

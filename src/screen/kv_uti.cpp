// Text page, keyboard, clock and string helpers, all on the emulated PC's
// text memory, BIOS services and timer channel 0.
#include "screen/kv_uti.h"

#include "platform/pc.h"

uint16_t VIDEO_OFFS = 0;
uint8_t is_cheatmode_activ = 0;
uint8_t CURSORFLAG = 1;
uint16_t CURSORSHAPE = 0;

namespace {

// Ports of the VGA and the timer that these routines touch.
constexpr uint16_t kInputStatus1 = 0x3DA;  // bit 3: vertical retrace in progress
constexpr uint8_t kVRetrace = 0x08;
constexpr uint16_t kCrtcIndex = 0x3D4;
constexpr uint16_t kPitControl = 0x43;
constexpr uint16_t kPitChannel0 = 0x40;

// Offsets are 16-bit on purpose: a run past the end of the window wraps as the
// real segment did, and the platform ignores writes outside the text memory.
inline uint16_t offset(uint8_t X, uint8_t Y) {
    return static_cast<uint16_t>(VIDEO_OFFS + 160 * Y + 2 * X);
}

inline void put_cell(uint16_t off, uint8_t ZEICHEN, uint8_t ATTR) {
    vram_poke(off, ZEICHEN);
    vram_poke(static_cast<uint16_t>(off + 1), ATTR);
}

void fill_cells(uint16_t off, uint8_t ZEICHEN, uint8_t ATTR, uint16_t count) {
    for (uint16_t i = 0; i < count; ++i, off += 2) put_cell(off, ZEICHEN, ATTR);
}

}  // namespace

// ---- Text page -----------------------------------------------------------------

void ClearScreen(uint8_t ZEICHEN, uint8_t ATTR) {
    fill_cells(VIDEO_OFFS, ZEICHEN, ATTR, 2000);
}

void CopyPage(uint16_t SRC_OFF, uint16_t DST_OFF) {
    // Four bytes at a time, lowest address first, so that overlapping pages
    // come out as they did with the original 32-bit string move.
    for (uint16_t i = 0; i < 4000; i += 4) {
        uint8_t unit[4];
        for (uint16_t k = 0; k < 4; ++k)
            unit[k] = vram_peek(static_cast<uint16_t>(SRC_OFF + i + k));
        for (uint16_t k = 0; k < 4; ++k) vram_poke(static_cast<uint16_t>(DST_OFF + i + k), unit[k]);
    }
}

void WriteXY(const char* STRI, uint8_t ATTR, uint8_t X, uint8_t Y) {
    uint16_t off = offset(X, Y);
    for (; *STRI != 0; ++STRI, off += 2) put_cell(off, static_cast<uint8_t>(*STRI), ATTR);
}

void WriteXY_noAttr(const char* STRI, uint8_t X, uint8_t Y) {
    uint16_t off = offset(X, Y);
    for (; *STRI != 0; ++STRI, off += 2) vram_poke(off, static_cast<uint8_t>(*STRI));
}

void PutCharXY(uint8_t ZEICHEN, uint8_t ATTR, uint8_t X, uint8_t Y) {
    put_cell(offset(X, Y), ZEICHEN, ATTR);
}

void PutCharOffset(uint8_t ZEICHEN, uint8_t ATTR, uint16_t OFF) {
    put_cell(OFF, ZEICHEN, ATTR);
}

uint8_t GetCharXY(uint8_t X, uint8_t Y) {
    return vram_peek(offset(X, Y));
}

void PutAttributXY(uint8_t ATTR, uint8_t X, uint8_t Y) {
    vram_poke(static_cast<uint16_t>(offset(X, Y) + 1), ATTR);
}

uint8_t GetAttributXY(uint8_t X, uint8_t Y) {
    return vram_peek(static_cast<uint16_t>(offset(X, Y) + 1));
}

void Box(uint8_t ZEICHEN, uint8_t ATTR, uint8_t X, uint8_t Y, uint8_t W, uint8_t H) {
    // H = 0 would have wrapped to 256 rows; nothing asks for it, so it draws nothing.
    uint16_t row = offset(X, Y);
    for (; H != 0; --H, row += 160) fill_cells(row, ZEICHEN, ATTR, W);
}

void Zeile(uint8_t ZEICHEN, uint8_t ATTR, uint8_t Y) {
    fill_cells(static_cast<uint16_t>(VIDEO_OFFS + 160 * Y), ZEICHEN, ATTR, 80);
}

void Spalte(uint8_t ZEICHEN, uint8_t ATTR, uint8_t X) {
    uint16_t off = offset(X, 0);
    for (int row = 0; row < 25; ++row, off += 160) put_cell(off, ZEICHEN, ATTR);
}

void FillScreen(uint8_t ZEICHEN, uint8_t ATTR, uint16_t OFF, uint16_t ANZ) {
    fill_cells(OFF, ZEICHEN, ATTR, ANZ / 2);
}

void FillScreenAttribut(uint8_t ATTR, uint16_t OFF, uint16_t ANZ) {
    // The count is tested after the store, so 0 and 1 still set one attribute.
    int16_t left = static_cast<int16_t>(ANZ);
    do {
        vram_poke(static_cast<uint16_t>(OFF + 1), ATTR);
        OFF += 2;
        left = static_cast<int16_t>(left - 2);
    } while (left > 0);
}

void InvertXY(uint8_t X, uint8_t Y, uint16_t ANZ) {
    // ANZ = 0 would have wrapped to 65536 cells; it inverts nothing instead.
    uint16_t off = static_cast<uint16_t>(offset(X, Y) + 1);
    for (; ANZ != 0; --ANZ, off += 2) {
        uint8_t a = vram_peek(off);
        vram_poke(off, static_cast<uint8_t>((a << 4) | (a >> 4)));
    }
}

// ---- Display adapter -------------------------------------------------------------

void WaitVRetrace() {
    // A retrace already under way is too late to start a redraw in: skip it.
    while (inportb(kInputStatus1) & kVRetrace) {
    }
    while (!(inportb(kInputStatus1) & kVRetrace)) {
    }
}

void SetStartAddress(uint16_t ADDR) {
    outport(kCrtcIndex, static_cast<uint16_t>((ADDR & 0xFF00) | 0x0C));
    outport(kCrtcIndex, static_cast<uint16_t>((ADDR << 8) | 0x0D));
}

void CursorOff() {
    if (CURSORFLAG != 0) {
        CURSORSHAPE = bios_get_cursor_shape();
        bios_set_cursor_shape(0x0100);  // start line 1 after end line 0: hidden
        CURSORFLAG = 0;
    }
}

void CursorOn() {
    if (CURSORFLAG != 1) {
        bios_set_cursor_shape(CURSORSHAPE);
        CURSORFLAG = 1;
    }
}

void SetCursorPos(uint8_t X, uint8_t Y) {
    bios_set_cursor_pos(0, Y, X);
}

// ---- Keyboard --------------------------------------------------------------------

uint8_t GetKey() {
    uint16_t word;
    if (!bios_key_peek(&word)) return KEY_NONE;
    word = bios_key_read();
    const uint8_t scan = static_cast<uint8_t>(word >> 8);
    const uint8_t ch = static_cast<uint8_t>(word & 0xFF);

    if (ch == 0) {
        // Extended keys: told apart by scan code only, so the keypad's cursor
        // keys steer as well when Num Lock is off.
        switch (scan) {
            case 0x4D:
                return KEY_RIGHT;
            case 0x4B:
                return KEY_LEFT;
            case 0x48:
                return KEY_UP;
            case 0x50:
                return KEY_DOWN;
            case 0x3B:
                return KEY_HELP;
        }
        if (is_cheatmode_activ == 1) {
            switch (scan) {
                case 0x26:
                    return KEY_CHEAT_LIVES;
                case 0x19:
                    return KEY_CHEAT_POINTS;
                case 0x31:
                    return KEY_CHEAT_LEVEL;
                case 0x2F:
                    return KEY_CHEAT_SLOW;
            }
        }
        return KEY_NONE;
    }

    if (static_cast<int8_t>(ch) > 0 && scan == 0x01) return KEY_ESC;
    switch (ch) {
        case 'a':
        case 'A':
            return KEY_AFTERBURNER;
        case ' ':
            return KEY_SPACE;
        case 'p':
        case 'P':
            return KEY_PAUSE;
    }
    return KEY_NONE;
}

uint16_t WaitKey() {
    return bios_key_read();
}

uint16_t IsKey() {
    uint16_t word;
    return bios_key_peek(&word) ? word : 0;
}

// ---- Clock and waits ---------------------------------------------------------------

void InitClock() {
    // Channel 0, low then high byte, mode 2, binary; reload 0 = 65536. Mode 2
    // counts down once per input clock across the whole tick, so the count
    // tells how far into the tick we are.
    outportb(kPitControl, 0x34);
    outportb(kPitChannel0, 0);
    outportb(kPitChannel0, 0);
}

int32_t GetClock() {
    const uint32_t ticks = bios_ticks();
    outportb(kPitControl, 0x00);  // latch channel 0
    (void)inportb(kPitChannel0);  // low byte: finer than a clock unit
    const uint8_t h = inportb(kPitChannel0);
    const uint8_t fraction = static_cast<uint8_t>(-h);  // the count runs down
    return static_cast<int32_t>(((ticks & 0xFFFFFFu) << 8) + fraction);
}

void Delay(uint16_t X) {
    // A refused wait just returns early.
    (void)bios_wait_us(static_cast<uint32_t>(X) * 1000u);
}

void writeln_charbychar(const char* STRI, uint8_t ATTR, uint8_t X, uint8_t Y, uint16_t VERZ) {
    uint16_t off = offset(X, Y);
    const uint32_t wait_us = static_cast<uint32_t>(VERZ) * 1000u;
    for (; *STRI != 0; ++STRI, off += 2) {
        put_cell(off, static_cast<uint8_t>(*STRI), ATTR);
        (void)bios_wait_us(wait_us);
    }
}

// ---- Strings ------------------------------------------------------------------------

uint16_t mstrlen(const char* STRI) {
    uint16_t n = 0;
    while (STRI[n] != 0) ++n;
    return n;
}

char* mstrcpy(char* DST, const char* SRC) {
    char* d = DST;
    while ((*d++ = *SRC++) != 0) {
    }
    return DST;
}

char* mstrcat(char* DST, const char* SRC) {
    char* d = DST;
    while (*d != 0) ++d;
    mstrcpy(d, SRC);
    return DST;
}

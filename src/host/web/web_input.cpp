// The page's entry points into the game: its keys, gamepads and the keys
// around the game, what it shows beside the picture, and the frame for its
// tests. Called by the page's JavaScript (site/page.js) between the
// game's turns.
#include <emscripten.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/common/around.h"
#include "host/common/pad.h"
#include "host/common/sound_level.h"
#include "host/web/web_display.h"
#include "host/web/web_keys.h"
#include "platform/machine.h"

extern "C" {

// A key press on the page (a key event's `code` and `key`, modifiers as
// bits: 1 Shift, 2 Ctrl, 4 Alt). Returns 1 when it was the game's key.
EMSCRIPTEN_KEEPALIVE int serpent_key(const char* code, const char* key, int mods) {
    const uint16_t w =
        host::web::key_word({code, key, (mods & 1) != 0, (mods & 2) != 0, (mods & 4) != 0});
    if (!w) return 0;
    host::push_game_key(w);
    return 1;
}

// The keys around the game: F8 mute, F9 quieter, F10 louder. Returns 1 when
// it took the key.
EMSCRIPTEN_KEEPALIVE int serpent_sound_key(int function_key) {
    return host::sound_key(function_key) ? 1 : 0;
}

// The page lost the focus (another tab, another window): a game in play
// pauses with the game's own pause box.
EMSCRIPTEN_KEEPALIVE void serpent_focus_lost() {
    host::focus_lost();
}

// What the current screen waits for, in UTF-8, for the line under the
// picture ("" for nothing).
EMSCRIPTEN_KEEPALIVE const char* serpent_hint() {
    static std::string hint;
    hint = host::current_hint();
    return hint.c_str();
}

// The loudness in percent, and whether it is muted, for the page to show.
EMSCRIPTEN_KEEPALIVE int serpent_volume() {
    return host::volume();
}
EMSCRIPTEN_KEEPALIVE int serpent_muted() {
    return host::muted() ? 1 : 0;
}

// A gamepad's button `button` (the standard layout's number) went down.
EMSCRIPTEN_KEEPALIVE int serpent_pad_button(int button) {
    if (button < 0 || button >= host::kPadButtonCount) return 0;
    const uint16_t w = host::pad_button_word(host::PadButton(button));
    if (w) pc::push_key(w);
    return w != 0;
}

// Gamepad `pad`'s left stick is at (x, y): a key when it comes to point
// another way.
EMSCRIPTEN_KEEPALIVE int serpent_pad_stick(int pad, double x, double y) {
    static host::PadDirection last[4];
    const uint16_t w = host::stick_moved(&last[pad & 3], float(x), float(y));
    if (w) pc::push_key(w);
    return w != 0;
}

// Where the picture goes on a `w` x `h` area: four ints at `out`.
EMSCRIPTEN_KEEPALIVE void serpent_place(int w, int h, int aspect43, int* out) {
    const host::Placement p = host::place_picture(w, h, aspect43 != 0);
    out[0] = p.x, out[1] = p.y, out[2] = p.w, out[3] = p.h;
}

// The frame last put on the canvas, for the page's tests: the page's 4000
// bytes, the cursor shape (2 bytes, little-endian), row, column, the colour
// 0 of the 400 scan lines (3 bytes each) and the frame number (8 bytes).
EMSCRIPTEN_KEEPALIVE const uint8_t* serpent_frame_dump(int* size) {
    static std::vector<uint8_t> out;
    out.clear();
    const host::web::WebDisplay* display = host::web::WebDisplay::current();
    if (!display) {
        *size = 0;
        return nullptr;
    }
    const pc::Frame& f = display->shown();
    out.insert(out.end(), f.page.begin(), f.page.end());
    out.push_back(uint8_t(f.cursor_shape));
    out.push_back(uint8_t(f.cursor_shape >> 8));
    out.push_back(f.cursor_row);
    out.push_back(f.cursor_col);
    for (const pc::Rgb6& c : f.color0) out.insert(out.end(), {c.r, c.g, c.b});
    for (int i = 0; i < 8; ++i) out.push_back(uint8_t(f.number >> (8 * i)));
    *size = int(out.size());
    return out.data();
}

}  // extern "C"

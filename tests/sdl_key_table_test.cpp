// The window's key translation on its own, without a window: SDL's key
// places to PC scan codes, and SDL's key events and text to key words.
#include <gtest/gtest.h>

#ifdef SERPENT_HAVE_SDL2
#include <SDL.h>

#include <string>
#include <vector>

#include "host/common/keys.h"
#include "host/sdl/sdl_keys.h"

namespace {

// Checks the key translation in two halves, by direct calls with no event queue. pc_scan_code maps
// a key's place to a scan code, or to 0 where there is none, as for F13 or Shift. SdlKeyTranslator
// takes key-down, key-up and text calls and hands finished words to a callback, with the scan code
// in the high byte and the character in the low one. A typing key waits for its text, so the order
// of the calls decides the word. translate replays a list of events into a new translator and
// collects what comes out.
TEST(SdlKeyTable, PlacesOfThePcKeyboard) {
    const std::pair<SDL_Scancode, uint8_t> cases[] = {
        {SDL_SCANCODE_ESCAPE, 0x01},    {SDL_SCANCODE_1, 0x02},
        {SDL_SCANCODE_0, 0x0B},         {SDL_SCANCODE_MINUS, 0x0C},
        {SDL_SCANCODE_Q, 0x10},         {SDL_SCANCODE_P, 0x19},
        {SDL_SCANCODE_A, 0x1E},         {SDL_SCANCODE_L, 0x26},
        {SDL_SCANCODE_Z, 0x2C},         {SDL_SCANCODE_M, 0x32},
        {SDL_SCANCODE_SLASH, 0x35},     {SDL_SCANCODE_KP_DIVIDE, 0x35},
        {SDL_SCANCODE_RETURN, 0x1C},    {SDL_SCANCODE_KP_ENTER, 0x1C},
        {SDL_SCANCODE_NONUSHASH, 0x2B}, {SDL_SCANCODE_NONUSBACKSLASH, 0x56},
        {SDL_SCANCODE_SPACE, 0x39},     {SDL_SCANCODE_F1, 0x3B},
        {SDL_SCANCODE_F10, 0x44},       {SDL_SCANCODE_F11, 0x57},
        {SDL_SCANCODE_F12, 0x58},       {SDL_SCANCODE_UP, 0x48},
        {SDL_SCANCODE_KP_8, 0x48},      {SDL_SCANCODE_KP_5, 0x4C},
        {SDL_SCANCODE_KP_PERIOD, 0x53}, {SDL_SCANCODE_DELETE, 0x53},
        {SDL_SCANCODE_F13, 0},          {SDL_SCANCODE_LSHIFT, 0},
        {SDL_SCANCODE_LGUI, 0},         {SDL_SCANCODE_UNKNOWN, 0},
    };
    for (const auto& [sc, scan] : cases)
        EXPECT_EQ(host::pc_scan_code(sc), scan) << SDL_GetScancodeName(sc);
    // Every letter's place has the scan code of the US key with that letter.
    for (int i = 0; i < 26; ++i)
        EXPECT_EQ(host::pc_scan_code(SDL_Scancode(SDL_SCANCODE_A + i)),
                  host::scan_code_of(char32_t('a' + i)));
}

// One step of a scenario. The kind decides which of the other fields count, and text points at a
// string that must outlive the event.
struct Ev {
    enum Kind { Down, Up, Text } kind;
    SDL_Scancode sc = SDL_SCANCODE_UNKNOWN;
    SDL_Keycode sym = 0;
    Uint16 mod = 0;
    const char* text = "";
};
Ev down(SDL_Scancode sc, SDL_Keycode sym, Uint16 mod = 0) {
    return {Ev::Down, sc, sym, mod, ""};
}
// Releases carry no modifiers, so letting go of Alt is recognised by the key itself.
Ev up(SDL_Scancode sc, SDL_Keycode sym) {
    return {Ev::Up, sc, sym, 0, ""};
}
Ev text(const char* t) {
    return {Ev::Text, SDL_SCANCODE_UNKNOWN, 0, 0, t};
}

// Each list gets its own translator, so no waiting key or half-typed Alt number passes from one
// case to the next.
std::vector<uint16_t> translate(const std::vector<Ev>& events) {
    std::vector<uint16_t> got;
    // The callback holds got by reference, so got is declared first and outlives the translator.
    host::SdlKeyTranslator keys([&](uint16_t w) { got.push_back(w); });
    for (const Ev& e : events) {
        SDL_KeyboardEvent k{};
        k.keysym.scancode = e.sc;
        k.keysym.sym = e.sym;
        k.keysym.mod = e.mod;
        if (e.kind == Ev::Down) keys.key_down(k);
        if (e.kind == Ev::Up) keys.key_up(k);
        if (e.kind == Ev::Text) keys.text(e.text);
    }
    return got;
}

TEST(SdlKeyTable, EventsToWords) {
    struct Case {
        const char* what;
        std::vector<Ev> events;
        std::vector<uint16_t> want;
    };
    // The scan code comes from the place and the character from the layout: the German z on the Y
    // place gives 15h with control code 1Ah. A character beyond a key's first gets scan code 0, as
    // the x after ü does. Alt with keypad 6 and 5 adds up to 65, or 41h, and is sent only when Alt
    // goes up.
    const Case cases[] = {
        {"a typing key waits for its text", {down(SDL_SCANCODE_N, SDLK_n)}, {}},
        {"and comes with it", {down(SDL_SCANCODE_N, SDLK_n), text("n")}, {0x316E}},
        {"text after the key is up has no key",
         {down(SDL_SCANCODE_N, SDLK_n), up(SDL_SCANCODE_N, SDLK_n), text("n")},
         {0x006E}},
        {"two characters from one key: the second has no key",
         {down(SDL_SCANCODE_LEFTBRACKET, 0xFC), text("\xC3\xBCx")},
         {0x1A81, 0x0078}},
        {"malformed text is dropped", {text("\xC3")}, {}},
        {"Ctrl with the German z", {down(SDL_SCANCODE_Y, SDLK_z, KMOD_LCTRL)}, {0x151A}},
        {"Ctrl with a key of no control character", {down(SDL_SCANCODE_0, SDLK_0, KMOD_LCTRL)}, {}},
        {"Right Alt is AltGr, not Alt",
         {down(SDL_SCANCODE_Q, SDLK_q, KMOD_RALT), text("@")},
         {0x1040}},
        {"Alt+Ctrl+X is Alt+X", {down(SDL_SCANCODE_X, SDLK_x, KMOD_LALT | KMOD_LCTRL)}, {0x2D00}},
        {"keypad 5 without Num Lock", {down(SDL_SCANCODE_KP_5, SDLK_KP_5)}, {0x4C00}},
        {"keypad * alone waits for its text",
         {down(SDL_SCANCODE_KP_MULTIPLY, SDLK_KP_MULTIPLY), text("*")},
         {0x372A}},
        {"Alt with keypad *",
         {down(SDL_SCANCODE_KP_MULTIPLY, SDLK_KP_MULTIPLY, KMOD_LALT)},
         {0x3700}},
        {"Alt+65 on the keypad types A when Alt is let go",
         {down(SDL_SCANCODE_KP_6, SDLK_KP_6, KMOD_LALT),
          down(SDL_SCANCODE_KP_5, SDLK_KP_5, KMOD_LALT), up(SDL_SCANCODE_KP_5, SDLK_KP_5),
          up(SDL_SCANCODE_LALT, SDLK_LALT)},
         {0x0041}},
        {"Ctrl+Shift+F1 is Ctrl+F1",
         {down(SDL_SCANCODE_F1, SDLK_F1, KMOD_LCTRL | KMOD_LSHIFT)},
         {0x5E00}},
        {"Ctrl+Tab has no word", {down(SDL_SCANCODE_TAB, SDLK_TAB, KMOD_LCTRL)}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(translate(c.events), c.want) << c.what;
}

TEST(SdlKeyTable, ResetForgetsWhatWasDue) {
    std::vector<uint16_t> got;
    host::SdlKeyTranslator keys([&](uint16_t w) { got.push_back(w); });
    SDL_KeyboardEvent k{};
    // A digit typed with Alt held starts a number that the release of Alt would send as 0001h.
    k.keysym.scancode = SDL_SCANCODE_KP_1;
    k.keysym.mod = KMOD_LALT;
    keys.key_down(k);
    keys.reset();  // the window lost the keyboard while Alt was held
    k.keysym.scancode = SDL_SCANCODE_LALT;
    keys.key_up(k);
    k.keysym.scancode = SDL_SCANCODE_N;
    // With Alt still set, N would count as Alt+N rather than a typing key waiting for text.
    k.keysym.mod = 0;
    keys.key_down(k);
    keys.reset();
    keys.text("n");
    // One word proves both resets: the Alt number never came, and the n arrived without N's scan
    // code 31h.
    EXPECT_EQ(got, std::vector<uint16_t>{0x006E});
}

}  // namespace

#else
// Keeps the suite visible as skipped in a build that can't run it.
TEST(SdlKeyTable, NeedsSdl2) {
    GTEST_SKIP() << "built without SDL2";
}
#endif

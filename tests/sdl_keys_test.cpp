// The window's keys as BIOS key words, the screenshot key and closing the
// window, through SDL's event queue with its headless video driver: what
// SDL reports for a key (its place, the layout's key and character, the
// modifiers) against the word a PC's keyboard handler would have queued.
#include <gtest/gtest.h>

#ifdef SERPENT_HAVE_SDL2
#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/sdl/sdl_display.h"
#include "platform/machine.h"
#include "platform/pc.h"

namespace {

using namespace std::chrono_literals;

// One thing SDL reports: a key going down or up, or text.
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
// Takes modifiers so that the marker's Backspace can be released with Ctrl still held.
Ev up(SDL_Scancode sc, SDL_Keycode sym, Uint16 mod = 0) {
    return {Ev::Up, sc, sym, mod, ""};
}
Ev text(const char* t) {
    return {Ev::Text, SDL_SCANCODE_UNKNOWN, 0, 0, t};
}

// Turns an Ev into a real SDL event and queues it. It returns nothing because ASSERT_EQ needs a
// void function; a failed push therefore ends only this call, not the test.
void push(const Ev& e) {
    SDL_Event s{};
    if (e.kind == Ev::Text) {
        s.type = SDL_TEXTINPUT;
        // The event holds its own copy of the text, cut to fit. As the event starts zeroed and the
        // last byte isn't written, the copy is always terminated.
        std::strncpy(s.text.text, e.text, sizeof s.text.text - 1);
    } else {
        s.type = e.kind == Ev::Down ? SDL_KEYDOWN : SDL_KEYUP;
        s.key.state = e.kind == Ev::Down ? SDL_PRESSED : SDL_RELEASED;
        s.key.keysym.scancode = e.sc;
        s.key.keysym.sym = e.sym;
        s.key.keysym.mod = e.mod;
    }
    ASSERT_EQ(SDL_PushEvent(&s), 1) << SDL_GetError();
}

// Pairs an emulated machine with a display on SDL's dummy driver. Tests push events into SDL's
// queue, the window's thread handles them, and the results are read from the machine's keyboard
// buffer or exit flag. As that happens on another thread, the tests poll with a deadline instead
// of looking once.
class SdlKeys : public testing::Test {
  protected:
    void SetUp() override {
        // Must come before the display is made, because SDL picks its video driver when video
        // starts.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        pc::reset(pc::Options{});
        std::string error;
        display_ = host::make_sdl_display(host::DisplayOptions{}, &error);
        if (!display_) {
            // GTEST_SKIP returns from SetUp at once, so the machine is switched off before it.
            pc::power_off();
            GTEST_SKIP() << "no window: " << error;
        }
    }
    void TearDown() override {
        // The display goes before the machine, the reverse of the order in SetUp.
        display_.reset();
        pc::power_off();
    }

    // The key words the events give: everything queued before the marker
    // that follows them (Ctrl+Backspace, 0E7Fh) reaches the keyboard buffer.
    std::vector<uint16_t> words(const std::vector<Ev>& events) {
        for (const auto& e : events) push(e);
        // The queue keeps its order, so once the marker's word arrives, the events before it have
        // been handled. This is also how a case that gives no words finishes without waiting for a
        // timeout. No case may produce 0E7Fh itself.
        push(down(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, KMOD_LCTRL));
        push(up(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, KMOD_LCTRL));
        std::vector<uint16_t> got;
        // Real time, not the machine's, so a window thread that handles nothing fails the test
        // after five seconds instead of hanging it.
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (std::chrono::steady_clock::now() < deadline) {
            uint16_t w;
            // Peeking first keeps the loop able to check its deadline, where a BIOS read would
            // wait for a key. The peek leaves the word in the buffer, so the read below takes it
            // out.
            if (!bios_key_peek(&w)) {
                std::this_thread::sleep_for(1ms);
                continue;
            }
            bios_key_read();
            if (w == 0x0E7F) return got;
            got.push_back(w);
        }
        ADD_FAILURE() << "the window's thread handled no keys";
        return got;
    }

    // Stays null when no window could be made.
    std::unique_ptr<host::Display> display_;
};

TEST_F(SdlKeys, KeysGiveTheWordsOfThePcKeyboard) {
    constexpr Uint16 kShift = KMOD_LSHIFT, kCtrl = KMOD_LCTRL, kAlt = KMOD_LALT;
    struct Case {
        const char* what;
        std::vector<Ev> events;
        std::vector<uint16_t> want;
    };
    // The low byte is the character's code page 437 value: ü on the bracket place gives 1Ah and
    // 81h. A dead key gives nothing by itself, and the é that follows belongs to the E place, so
    // the word is 1282h. Alt with keypad 1, 2 and 9 makes 129, which is 81h with no scan code.
    const Case cases[] = {
        // Typing keys: the place's scan code with the layout's character.
        {"n", {down(SDL_SCANCODE_N, SDLK_n), text("n")}, {0x316E}},
        {"Shift+N", {down(SDL_SCANCODE_N, SDLK_n, kShift), text("N")}, {0x314E}},
        {"space", {down(SDL_SCANCODE_SPACE, SDLK_SPACE), text(" ")}, {0x3920}},
        {"German ü, right of P", {down(SDL_SCANCODE_LEFTBRACKET, 0xFC), text("ü")}, {0x1A81}},
        {"German z, where the Y is", {down(SDL_SCANCODE_Y, SDLK_z), text("z")}, {0x157A}},
        {"German ß, right of 0", {down(SDL_SCANCODE_MINUS, 0xDF), text("ß")}, {0x0CE1}},
        {"AltGr+Q types @",
         {down(SDL_SCANCODE_RALT, SDLK_RALT), down(SDL_SCANCODE_Q, SDLK_q, KMOD_RALT), text("@")},
         {0x1040}},
        {"a dead key, then e",
         {down(SDL_SCANCODE_EQUALS, 0xB4), down(SDL_SCANCODE_E, SDLK_e), text("é")},
         {0x1282}},
        {"text of an input method", {text("äÖ")}, {0x0084, 0x0099}},
        {"a key the PC lacks, typing ä", {down(SDL_SCANCODE_UNKNOWN, 0xE4), text("ä")}, {0x0084}},
        {"text the PC has no code for", {text("€")}, {}},
        // Alt: the scan code alone; its text, if SDL makes any, is dropped.
        {"Alt+X", {down(SDL_SCANCODE_X, SDLK_x, kAlt), text("x")}, {0x2D00}},
        {"Alt+1, Alt+=",
         {down(SDL_SCANCODE_1, SDLK_1, kAlt), down(SDL_SCANCODE_EQUALS, '=', kAlt)},
         {0x7800, 0x8300}},
        {"Alt+[, Alt+;",
         {down(SDL_SCANCODE_LEFTBRACKET, '[', kAlt), down(SDL_SCANCODE_SEMICOLON, ';', kAlt)},
         {0x1A00, 0x2700}},
        {"Alt+Esc, Alt+Enter, Alt+Backspace",
         {down(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, kAlt),
          down(SDL_SCANCODE_RETURN, SDLK_RETURN, kAlt),
          down(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, kAlt)},
         {0x0100, 0x1C00, 0x0E00}},
        {"Alt+Space", {down(SDL_SCANCODE_SPACE, SDLK_SPACE, kAlt), text(" ")}, {0x3920}},
        {"Alt with 1, 2, 9 on the keypad",
         {down(SDL_SCANCODE_LALT, SDLK_LALT, kAlt), down(SDL_SCANCODE_KP_1, SDLK_KP_1, kAlt),
          down(SDL_SCANCODE_KP_2, SDLK_KP_2, kAlt), down(SDL_SCANCODE_KP_9, SDLK_KP_9, kAlt),
          up(SDL_SCANCODE_LALT, SDLK_LALT)},
         {0x0081}},
        {"Alt+F10", {down(SDL_SCANCODE_F10, SDLK_F10, kAlt)}, {0x7100}},
        // Ctrl.
        {"Ctrl+A", {down(SDL_SCANCODE_A, SDLK_a, kCtrl)}, {0x1E01}},
        {"Ctrl+2, Ctrl+6",
         {down(SDL_SCANCODE_2, SDLK_2, kCtrl), down(SDL_SCANCODE_6, SDLK_6, kCtrl)},
         {0x0300, 0x071E}},
        {"Ctrl+Enter", {down(SDL_SCANCODE_RETURN, SDLK_RETURN, kCtrl)}, {0x1C0A}},
        {"Ctrl+Left", {down(SDL_SCANCODE_LEFT, SDLK_LEFT, kCtrl)}, {0x7300}},
        // Keys of their own.
        {"Esc, Enter, Backspace, Tab",
         {down(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE), down(SDL_SCANCODE_RETURN, SDLK_RETURN),
          down(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE), down(SDL_SCANCODE_TAB, SDLK_TAB)},
         {0x011B, 0x1C0D, 0x0E08, 0x0F09}},
        {"Shift+Tab", {down(SDL_SCANCODE_TAB, SDLK_TAB, kShift)}, {0x0F00}},
        {"the cursor keys",
         {down(SDL_SCANCODE_UP, SDLK_UP), down(SDL_SCANCODE_DOWN, SDLK_DOWN),
          down(SDL_SCANCODE_LEFT, SDLK_LEFT), down(SDL_SCANCODE_RIGHT, SDLK_RIGHT)},
         {0x4800, 0x5000, 0x4B00, 0x4D00}},
        {"keypad 4 without Num Lock", {down(SDL_SCANCODE_KP_4, SDLK_KP_4)}, {0x4B00}},
        {"keypad 4 with Num Lock",
         {down(SDL_SCANCODE_KP_4, SDLK_KP_4, KMOD_NUM), text("4")},
         {0x4B34}},
        {"F1, Shift+F1, Ctrl+F1",
         {down(SDL_SCANCODE_F1, SDLK_F1), down(SDL_SCANCODE_F1, SDLK_F1, kShift),
          down(SDL_SCANCODE_F1, SDLK_F1, kCtrl)},
         {0x3B00, 0x5400, 0x5E00}},
        {"F11 is the window's, and its text too",
         {down(SDL_SCANCODE_F11, SDLK_F11), text("x")},
         {}},
    };
    // One display serves all cases, so what a case leaves behind reaches the next. words empties
    // the buffer up to the marker each time. Every case needs at least one event, because the
    // first is looked at afterwards.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint16_t> got = words(c.events);
        EXPECT_EQ(got, c.want);
        // F11 made the window full; the next case starts from a plain one.
        if (c.events[0].sc == SDL_SCANCODE_F11) push(down(SDL_SCANCODE_F11, SDLK_F11));
    }
}

TEST_F(SdlKeys, F12SavesThePictureInTheCurrentDirectory) {
    const auto before = std::filesystem::current_path();
    const auto dir = std::filesystem::temp_directory_path() / "sdl_keys_test_shots";
    // Pictures left by an earlier run would shift the numbering, which has to start at 000.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // The directory belongs to the whole process, so the window's thread saves here too. It has to
    // change before the key is pushed.
    std::filesystem::current_path(dir);
    push(down(SDL_SCANCODE_F12, SDLK_F12));
    // A second press must take the next number rather than overwrite the first picture.
    push(down(SDL_SCANCODE_F12, SDLK_F12));
    // The empty list sends only the marker, so this also waits until both F12 presses are handled.
    // Only then may the directory change back.
    EXPECT_TRUE(words({}).empty());  // F12 types nothing
    // Restored before the first ASSERT, which could leave the test and strand later ones in the
    // temporary directory.
    std::filesystem::current_path(before);
    for (const char* name : {"serpent-shot-000.bmp", "serpent-shot-001.bmp"}) {
        SDL_Surface* s = SDL_LoadBMP((dir / name).c_str());
        ASSERT_TRUE(s) << name << ": " << SDL_GetError();
        // 80 columns of 9 pixels and 25 rows of 16 make 720 by 400.
        EXPECT_EQ(s->w, 720) << name;
        EXPECT_EQ(s->h, 400) << name;
        SDL_FreeSurface(s);
    }
    // Two presses make exactly two files.
    EXPECT_FALSE(std::filesystem::exists(dir / "serpent-shot-002.bmp"));
    std::filesystem::remove_all(dir);
}

TEST_F(SdlKeys, ClosingTheWindowAsksTheProgramToEnd) {
    for (Uint32 how : {Uint32(SDL_QUIT), Uint32(SDL_WINDOWEVENT)}) {
        SCOPED_TRACE(how == SDL_QUIT ? "quit" : "window's close button");
        // Clears the request left by the first round, so the second event has to raise it again.
        // The display stays the one from SetUp.
        pc::reset(pc::Options{});
        EXPECT_FALSE(pc::exit_requested());
        SDL_Event e{};
        e.type = how;
        // Only the window event uses this field; a quit event has no such member and is told by
        // its type alone.
        e.window.event = SDL_WINDOWEVENT_CLOSE;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (!pc::exit_requested() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        EXPECT_TRUE(pc::exit_requested());
        // The request reaches the program as an exception from its next wait, even one of a single
        // clock.
        EXPECT_THROW(pc::idle_until(pc::now() + 1), pc::Exit);
    }
}

}  // namespace

#else
// Stands in for the suite so that a build without SDL2 reports a skip.
TEST(SdlKeys, NeedsSdl2) {
    GTEST_SKIP() << "built without SDL2";
}
#endif

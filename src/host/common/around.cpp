/*
 * Supplies the hint text for the screen the emulated PC reports and adjusts the key words bound
 * for its keyboard buffer by that same screen number. The setters store their values in atomics,
 * or under a mutex for the steering letters, and the other functions read them afresh on each
 * call. A typed key passes from push_game_key through steer to pc::push_key, while focus_lost
 * queues its word directly.
 */
#include "host/common/around.h"

#include <atomic>
#include <mutex>

#include "platform/machine.h"
#include "platform/screen.h"

namespace host {

namespace {

std::atomic<bool> g_hints{true};
std::atomic<messages::Language> g_language{messages::Language::German};
std::mutex g_steer_mutex;
std::string g_steer;
// Mirrors whether g_steer is non-empty, so steer can return without taking the mutex when no
// letters are set.
std::atomic<bool> g_have_steer{false};

constexpr uint16_t kPauseWord = 0x1970;                                 // p
// Same order as the letters in g_steer: the position found there is the index here.
constexpr uint16_t kCursorWords[4] = {0x4800, 0x4B00, 0x5000, 0x4D00};  // up left down right

}  // namespace

void set_hints(bool on, messages::Language language) {
    g_hints = on;
    g_language = language;
}

bool hints_on() {
    return g_hints.load();
}

std::string hint_text(uint8_t screen) {
    if (!g_hints.load()) return "";
    const bool de = g_language.load() == messages::Language::German;
    switch (screen) {
        case kScreenMenu:
            return de ? "n: neues Spiel, h: Bestenliste, a: Info, q: Ende"
                      : "n: new game, h: high scores, a: about, q: quit";
        case kScreenPlay:
            return de ? "Cursortasten: lenken, a: Nachbrenner, p: Pause, F1: Hilfe, Esc: Abbruch"
                      : "cursor keys: steer, a: afterburner, p: pause, F1: help, Esc: menu";
        case kScreenSpace:
            return de ? "Leertaste: weiter" : "Space: go on";
        case kScreenQuestion:
            return de ? "J: ja, N: nein" : "Y: yes, N: no";
        case kScreenEntry:
            return de ? "Ein neuer Rekord: drei Tasten als Zeichen, dann der Name und Enter "
                        "(ohne Korrektur)"
                      : "A new high score: three keys for your sign, then your name and Enter "
                        "(no editing)";
        case kScreenAnyKey:
            return de ? "eine Taste: weiter" : "any key: go on";
        default:
            return "";
    }
}

std::string current_hint() {
    return hint_text(pc::screen());
}

std::string window_hint() {
    const uint8_t screen = pc::screen();
    std::string hint = hint_text(screen);
    // The empty test keeps the title blank with hints off; without it the window's keys would
    // still appear.
    if (screen == kScreenMenu && !hint.empty())
        hint += g_language.load() == messages::Language::German
                    ? " - F11: Vollbild, F12: Bildschirmfoto"
                    : " - F11: full screen, F12: screenshot";
    return hint;
}

namespace {
std::atomic<int> g_fullscreen{-1};
}  // namespace

void note_fullscreen(bool on) {
    g_fullscreen = on ? 1 : 0;
}

int fullscreen_state() {
    return g_fullscreen.load();
}

void focus_lost() {
    // Bypasses steer on purpose: if p were one of the steering letters, the pause word would turn
    // into a cursor key.
    if (pc::screen() == kScreenPlay) pc::push_key(kPauseWord);
}

void set_steer_keys(const std::string& keys) {
    std::lock_guard lock(g_steer_mutex);
    // Any length other than four clears the set, so a position found in g_steer always fits
    // kCursorWords.
    g_steer = keys.size() == 4 ? keys : "";
    g_have_steer = !g_steer.empty();
}

uint16_t steer(uint16_t word) {
    if (!g_have_steer.load() || pc::screen() != kScreenPlay) return word;
    char c = char(word & 0xFF);
    // Only the typed letter is folded, so the stored letters must be lower case to match.
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    std::lock_guard lock(g_steer_mutex);
    const auto at = g_steer.find(c);
    // A low byte of 0 marks a key without a character, such as the cursor keys, and passes
    // unchanged. With "wasd" set, a word ending in 61h (a) is found at position 1 and becomes
    // 4B00h, cursor left.
    if (c == 0 || at == std::string::npos) return word;
    return kCursorWords[at];
}

void push_game_key(uint16_t word) {
    pc::push_key(steer(word));
}

}  // namespace host

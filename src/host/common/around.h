// What the hosts do around the game, never inside it: the hint beside the
// picture for the screen the game names (platform/screen.h), a lost focus
// that pauses a game in play with the game's own pause key, and a second
// set of steering keys that counts only while a game is played.
#pragma once

#include <cstdint>
#include <string>

#include "host/common/messages.h"

namespace host {

// The language and the switch of the hints (thread-safe; set before the
// game starts).
void set_hints(bool on, messages::Language language);
bool hints_on();
// The hint for `screen`, "" for none (or with hints off). Plain ASCII in
// both languages, so that a window's title shows it in any locale.
std::string hint_text(uint8_t screen);
// The hint for the screen the game shows now.
std::string current_hint();
// The same for a window's title: on the menu with the window's own keys.
std::string window_hint();

// The window, the page or the terminal lost the focus: a game in play gets
// the game's own pause key, so the game shows its pause box. Anywhere else
// nothing happens. Thread-safe.
void focus_lost();

// The window's full screen as it stands (F11 switches it): -1 while there
// is no window, else 0 or 1. Thread-safe; the window notes each change.
void note_fullscreen(bool on);
int fullscreen_state();

// The second set of steering keys: four letters for up, left, down and
// right, "" for none. While a game is in play, a key word of one of them
// (either case) becomes the cursor key's; elsewhere every key is as typed.
void set_steer_keys(const std::string& up_left_down_right);
uint16_t steer(uint16_t word);
// push_key of steer(word): what the hosts put in the keyboard buffer.
void push_game_key(uint16_t word);

}  // namespace host

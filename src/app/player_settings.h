// The player's settings that stick from one run to the next:
// $XDG_CONFIG_HOME/tangled-serpent/settings.ini (~/.config/... without
// XDG_CONFIG_HOME), a commented "key = value" file. Options on the command
// line override them for one run. A line that cannot be read is named in a
// warning and left out; nothing in the file can stop the game.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/common/messages.h"

namespace app {

struct PlayerSettings {
    enum class Display { Auto, Tty, Sdl };
    Display display = Display::Auto;
    int scale = 0;  // 0: the largest that fits
    bool aspect = false;
    bool fullscreen = false;
    bool music = true;
    int volume = 100;                                  // percent, 0..100
    std::optional<host::messages::Language> language;  // nothing: the locale's
    bool hints = true;
    std::string steer;        // "" or four letters: up, left, down, right
    std::string leaderboard;  // the address scores go to; "" for none
    bool operator==(const PlayerSettings&) const = default;
};

// Where the file is: XDG_CONFIG_HOME when it is an absolute path, else
// HOME/.config; "" when neither is known.
std::string settings_path();

// The settings in `text` over the defaults; each line that is not a
// comment, a blank or a known key with a good value gives a warning
// "FILE:LINE: ..." (`name` is FILE).
PlayerSettings parse_settings(const std::string& text, const std::string& name,
                              std::vector<std::string>* warnings);
// The whole documented file for `s`.
std::string settings_text(const PlayerSettings& s);

// Reads the file at `path`: the defaults and no warning when there is none,
// a warning when it cannot be read.
PlayerSettings read_settings(const std::string& path, std::vector<std::string>* warnings);
// Writes the file at `path` (and its folder) through a temporary file in
// the same folder that replaces it once complete; false and the reason when
// it cannot.
bool write_settings(const std::string& path, const PlayerSettings& s, std::string* error);

// "wasd", "hjkl", or four letters; "" for off. Nothing for anything else.
std::optional<std::string> parse_steer(const std::string& word);

}  // namespace app

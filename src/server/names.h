// The player's name and sign as the game's table entry takes them: the name
// at most 20 keys of the PC's character set, no Enter (which ends it); the
// sign exactly three keys, any of them. They travel as UTF-8, one glyph of
// code page 437 for each character code.
#pragma once

#include <string>

namespace server {

// The text in its canonical UTF-8 (each code's own glyph), or false with
// the reason.
bool check_name(const std::string& utf8, std::string* canonical, std::string* why);
bool check_sign(const std::string& utf8, std::string* canonical, std::string* why);

}  // namespace server

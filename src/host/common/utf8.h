// UTF-8, the one decoder and encoder of the program: level texts, console
// font tables, the window's text input, the code page's glyphs.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace host::utf8 {

// The character at s[*at], and *at moved past it. A malformed sequence (a
// continuation byte where a character starts, a missing continuation byte,
// an overlong form, a surrogate, a value beyond U+10FFFF, a sequence cut
// short by the end) gives nothing and moves *at on by one byte, so that
// decoding goes on at the next byte. *at must be less than s.size().
std::optional<char32_t> next(std::string_view s, size_t* at);

// The whole of `s` into `out`; false when any part of it is malformed.
bool decode(std::string_view s, std::u32string* out);

// `c` in UTF-8 at the end of `out`; U+FFFD for a value that is no character
// (a surrogate, beyond U+10FFFF).
void append(std::string* out, char32_t c);

}  // namespace host::utf8

// Terminal keys as BIOS key words: scan code in the high byte, character in
// the low byte, as a PC's keyboard handler would have queued them for the
// key the person pressed (US layout). The words come from the host's key
// table (host/keys.h); this is the terminal's side: which key and modifiers
// a character or a named key of the terminal library stands for.
#pragma once

#include <cstdint>

#include "host/common/keys.h"

namespace host {

// One key as the terminal library decoded it: either a character (`code` is
// its Unicode value) or a named key (`is_key_code`, `code` is the library's
// KEY_* number). `alt` is set when the key came with an ESC prefix, which is
// how terminals send Alt.
struct TermKey {
    int code = 0;
    bool is_key_code = false;
    bool alt = false;
};

// Up to two key words: an ESC prefix the PC has no Alt combination for comes
// out as Esc followed by the key itself.
struct KeyWords {
    uint16_t word[2] = {0, 0};
    int count = 0;
};

KeyWords key_words(const TermKey& key);

// Escape sequences that terminals commonly send for the named keys, whatever
// the terminal description says: a terminal multiplexer sends its own Home
// and End even under TERM=xterm, the Linux console its own F1..F5. The
// display teaches the library those its description lacks.
struct KeySequence {
    const char* sequence;
    int code;  // the library's KEY_* number
};
extern const KeySequence kCommonKeySequences[];
extern const int kCommonKeySequenceCount;

// What a terminal that reports its focus sends once asked to (CSI ? 1004 h):
// codes of our own beyond the library's KEY_MAX.
constexpr const char* kFocusInSequence = "\033[I";
constexpr const char* kFocusOutSequence = "\033[O";
constexpr int kKeyFocusIn = 0x7F00, kKeyFocusOut = 0x7F01;
// Asks for focus reports, and switches them off.
constexpr const char* kFocusReportsOn = "\033[?1004h";
constexpr const char* kFocusReportsOff = "\033[?1004l";

}  // namespace host

// The terminal's keys to BIOS key words: any key code the terminal library
// may hand over, named or a character, with or without Alt.
//
// Input: records of 5 bytes: the code (4 bytes, little-endian, any value)
// and a flags byte (bit 0 a named key, bit 1 Alt).
#include <cstdint>
#include <cstring>

#include "fuzz_support.h"
#include "host/tty/keymap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (size_t at = 0; at + 5 <= size; at += 5) {
        int32_t code;
        std::memcpy(&code, data + at, 4);
        const host::TermKey key{code, (data[at + 4] & 1) != 0, (data[at + 4] & 2) != 0};
        const host::KeyWords words = host::key_words(key);
        FUZZ_CHECK(words.count >= 0 && words.count <= 2);
        for (int i = 0; i < words.count; ++i) FUZZ_CHECK(words.word[i] != 0);
        for (int i = words.count; i < 2; ++i) FUZZ_CHECK(words.word[i] == 0);
        // Two words only for a key the PC has no Alt combination for: Esc first.
        if (words.count == 2) FUZZ_CHECK(key.alt && words.word[0] == 0x011B);
        const uint8_t scan = host::scan_code_of(char32_t(uint32_t(code)));
        FUZZ_CHECK(scan < 0x80);
        if (uint32_t(code) < 0x20 || uint32_t(code) >= 0x7F) FUZZ_CHECK(scan == 0);
    }
    return 0;
}

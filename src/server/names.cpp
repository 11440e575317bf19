/*
 * Turns UTF-8 names and signs into code page 437 codes and back, so that each accepted text has a
 * single spelling. Both checks go through codes(), then rebuild the text from the codes alone.
 */
#include "server/names.h"

#include <vector>

#include "host/common/cp437.h"
#include "host/common/utf8.h"

namespace server {
namespace {

bool codes(const std::string& utf8, const char* what, std::vector<uint8_t>* out, std::string* why) {
    std::u32string chars;
    if (!host::utf8::decode(utf8, &chars)) {
        *why = std::string("the ") + what + " is not UTF-8";
        return false;
    }
    for (char32_t c : chars) {
        const auto code = host::cp437::from_unicode(c);
        // Code 0 is refused along with characters that the code page lacks.
        if (!code || *code == 0) {
            *why = std::string("the ") + what + " has a character the game cannot type";
            return false;
        }
        out->push_back(*code);
    }
    return true;
}

std::string canonical_of(const std::vector<uint8_t>& codes) {
    std::string s;
    for (uint8_t c : codes) s += host::cp437::to_utf8(c);
    return s;
}

}  // namespace

// canonical may be the same string as utf8, since it is written only after the last check.
bool check_name(const std::string& utf8, std::string* canonical, std::string* why) {
    std::vector<uint8_t> c;
    // The byte bound comes first, so a huge text is never decoded; 20 characters need at most 80
    // bytes.
    if (utf8.size() > 100 || !codes(utf8, "name", &c, why)) {
        if (utf8.size() > 100) *why = "the name is longer than 20 characters";
        return false;
    }
    if (c.size() > 20) {
        *why = "the name is longer than 20 characters";
        return false;
    }
    for (uint8_t code : c)
        if (code == 13) {
            *why = "the name has the character of Enter, which ends a name";
            return false;
        }
    *canonical = canonical_of(c);
    return true;
}

bool check_sign(const std::string& utf8, std::string* canonical, std::string* why) {
    std::vector<uint8_t> c;
    if (utf8.size() > 20 || !codes(utf8, "sign", &c, why) || c.size() != 3) {
        // codes() may have given a reason already; this keeps it, and relies on *why being empty
        // on entry.
        if (why->empty()) *why = "the sign is not three characters";
        return false;
    }
    *canonical = canonical_of(c);
    return true;
}

}  // namespace server

/*
 * Picks the game's language and puts its texts in place. from_environment() or parse() yields a
 * Language; use() then has built_in() find the embedded catalog, which read_catalog() checks and
 * converts to code page 437 before it goes to pc::set_texts. A catalog is taken whole or not at
 * all: when reading fails, the map is emptied and the reason is left in the error string.
 */
#include "host/common/messages.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "host/common/cp437.h"
#include "host/common/utf8.h"

namespace host::messages {

std::optional<Language> parse(std::string_view word) {
    if (word == "de") return Language::German;
    if (word == "en") return Language::English;
    return std::nullopt;
}

const char* code(Language language) {
    return language == Language::German ? "de" : "en";
}

namespace {

// getenv gives null for an unset variable; an empty one counts as unset too.
bool set(const char* v) {
    return v && *v;
}

// A locale name (or a LANGUAGE entry): German for de, de_DE, de_AT.UTF-8,
// de@euro..., for C and POSIX and their variants (C.UTF-8).
Language of_name(std::string_view name) {
    // de_AT.UTF-8 is cut at the underscore to "de"; without a separator `end` is npos and substr
    // keeps the whole name.
    const auto end = name.find_first_of("_.@");
    const std::string_view lang = name.substr(0, end);
    if (lang == "de" || lang == "C" || lang == "POSIX" || lang.empty()) return Language::German;
    return Language::English;
}

// Kept apart from of_name, which answers German for both "C" and "de": from_locale has to tell
// them apart, since only the former switches LANGUAGE off.
bool is_c_locale(std::string_view name) {
    const std::string_view lang = name.substr(0, name.find_first_of("_.@"));
    return lang == "C" || lang == "POSIX";
}

// Building the word byte by byte works at any alignment and on a host of either byte order.
uint32_t word_at(const unsigned char* p, bool big_endian) {
    return big_endian ? (uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3])
                      : (uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]);
}

// UTF-8 to code page 437, keeping the context separator (04h) as it is.
bool to_cp437(std::string_view utf8, std::string* out, std::string* error) {
    out->clear();
    std::u32string chars;
    if (!utf8::decode(utf8, &chars)) {
        *error = "a text that is not UTF-8: \"" + std::string(utf8) + "\"";
        return false;
    }
    for (char32_t c : chars) {
        // gettext joins a context and its text with this byte, so it passes without a look-up and
        // the keys keep that form.
        if (c == 0x04) {
            out->push_back('\x04');
            continue;
        }
        const std::optional<uint8_t> code = cp437::from_unicode(c);
        // Code 0 is refused as well, so a converted text never holds a zero byte.
        if (!code || *code == 0) {
            *error =
                "a character that code page 437 does not have in \"" + std::string(utf8) + "\"";
            return false;
        }
        out->push_back(static_cast<char>(*code));
    }
    return true;
}

}  // namespace

Language from_locale(const char* lc_all, const char* lc_messages, const char* lang,
                     const char* language) {
    // An empty variable falls through to the next: LC_ALL="" with LC_MESSAGES="en_US" gives en_US.
    // `locale` can still be null or empty here if `lang` is.
    const char* locale = set(lc_all) ? lc_all : set(lc_messages) ? lc_messages : lang;
    if (!set(locale)) return Language::German;
    // This has to come before LANGUAGE is looked at: LANG=C with LANGUAGE=en stays German.
    if (is_c_locale(locale)) return Language::German;
    if (set(language)) {
        // Later entries have no say: "fr:de" is cut to "fr" and gives English.
        const std::string_view list(language);
        return of_name(list.substr(0, list.find(':')));
    }
    return of_name(locale);
}

Language from_environment() {
    return from_locale(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"),
                       std::getenv("LANGUAGE"));
}

bool read_catalog(const unsigned char* data, std::size_t size, pc::TextCatalog* out,
                  std::string* error) {
    out->clear();
    // The header is seven 32-bit words; this check also covers the fixed reads below, which end at
    // byte 20.
    if (size < 28) {
        *error = "a catalog shorter than its header";
        return false;
    }
    // The magic number is read as little-endian first; if it comes out with its bytes reversed,
    // the whole file is big-endian.
    const uint32_t magic = word_at(data, false);
    bool big_endian;
    if (magic == 0x950412DEu) {
        big_endian = false;
    } else if (magic == 0xDE120495u) {
        big_endian = true;
    } else {
        *error = "not a compiled catalog";
        return false;
    }
    const uint32_t count = word_at(data + 8, big_endian);
    const uint32_t originals = word_at(data + 12, big_endian);
    const uint32_t translations = word_at(data + 16, big_endian);
    // Each table entry: the string's length (without its zero byte), then
    // its offset.
    auto string_at = [&](uint32_t table, uint32_t i, std::string_view* s) {
        // The offsets come from the file, so the sums are made in 64 bits; in 32 bits a large
        // value could wrap round and pass the bounds check.
        const uint64_t entry = uint64_t(table) + uint64_t(i) * 8;
        if (entry + 8 > size) return false;
        const uint32_t len = word_at(data + entry, big_endian);
        const uint32_t off = word_at(data + entry + 4, big_endian);
        // The 1 is for the closing zero byte: in 100 bytes, offset 90 with length 9 just fits, and
        // length 10 does not.
        if (uint64_t(off) + len + 1 > size) return false;
        const std::string_view whole(reinterpret_cast<const char*>(data) + off, len);
        // Of a plural entry, the singular alone (the game has none).
        *s = whole.substr(0, whole.find('\0'));
        return true;
    };
    for (uint32_t i = 0; i < count; ++i) {
        std::string_view id, text;
        if (!string_at(originals, i, &id) || !string_at(translations, i, &text)) {
            *error = "a catalog whose tables run past its end";
            out->clear();
            return false;
        }
        if (id.empty() || text.empty()) continue;  // the header; untranslated
        std::string id437, text437;
        // One text that cannot be converted rejects the whole catalog; to_cp437 has already
        // written the reason.
        if (!to_cp437(id, &id437, error) || !to_cp437(text, &text437, error)) {
            out->clear();
            return false;
        }
        (*out)[id437] = text437;
    }
    return true;
}

bool built_in(Language language, pc::TextCatalog* out, std::string* error) {
    out->clear();
    // False without a reason: `error` is left as it was, as having no catalog is normal for
    // German.
    if (language == Language::German) return false;
    for (int i = 0; i < kCompiledCount; ++i)
        if (std::strcmp(kCompiled[i].language, code(language)) == 0)
            return read_catalog(kCompiled[i].data, kCompiled[i].size, out, error);
    *error = std::string("no catalog for ") + code(language) + " in this program";
    return false;
}

bool use(Language language, std::string* error) {
    pc::TextCatalog catalog;
    if (language == Language::German) {
        pc::set_texts({});
        return true;
    }
    const bool ok = built_in(language, &catalog, error);
    // Set on failure too, so that texts of an earlier language do not stay in place.
    pc::set_texts(ok ? std::move(catalog) : pc::TextCatalog{});
    return ok;
}

}  // namespace host::messages

// The language of the game's screens: which one the player gets, and its
// catalog, compiled from po/LANG.po by GNU gettext's msgfmt and built into
// the program. The game's own texts are German; German needs no catalog.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/text.h"

namespace host::messages {

enum class Language { German, English };

// "de" or "en"; nothing for any other word.
std::optional<Language> parse(std::string_view word);
// "de" or "en".
const char* code(Language language);

// The language that the locale names, gettext's way: the first of LC_ALL,
// LC_MESSAGES and LANG that is set and not empty is the locale, and when it
// is not C or POSIX, the first entry of LANGUAGE (if set) goes before it.
// German for a German locale (de, de_DE.UTF-8, ...), for C, C.UTF-8 and
// POSIX and for no locale at all; English for every other.
Language from_locale(const char* lc_all, const char* lc_messages, const char* lang,
                     const char* language);
// The same for this process's environment.
Language from_environment();

// A compiled catalog (a .mo file's bytes) as texts in code page 437: both
// the original and its translation are converted from the catalog's UTF-8.
// The catalog's header and untranslated entries are left out. False, with
// the reason, for a file that is not a catalog or a text that code page 437
// cannot show.
bool read_catalog(const unsigned char* data, std::size_t size, pc::TextCatalog* out,
                  std::string* error);

// The catalog of `language` as it is built into the program; false and
// an empty catalog for German, which has none.
bool built_in(Language language, pc::TextCatalog* out, std::string* error);

// Puts `language`'s catalog in place for the game (pc::set_texts); German
// puts an empty one there. False, with the reason, when the built-in
// catalog cannot be read (the game then shows its own texts).
bool use(Language language, std::string* error);

// The compiled catalogs built into the program (po/embed.cmake writes them).
struct Compiled {
    const char* language;
    const unsigned char* data;
    std::size_t size;
};
extern const Compiled kCompiled[];
extern const int kCompiledCount;

}  // namespace host::messages

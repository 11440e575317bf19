// The texts of the game's screens in the player's language. The game's code
// is written with its own German texts; before the game starts, the program
// may put a catalog of translations here (code page 437, as the texts on the
// screen are), and the game looks each text up as it shows it. Without a
// catalog, or for a text the catalog does not hold, the text itself comes
// back, so the game is unchanged.
//
// Lookups are safe from any thread while no catalog is being put in place;
// the program puts one there before the game runs.
#pragma once

#include <map>
#include <string>

// The text to show for `text`: its translation, or `text` itself.
const char* pc_text(const char* text);
// The same for a text that has a context too, as a single key or a word
// that appears in more than one place: the catalog holds it as
// "context" EOT "text".
const char* pc_text_in(const char* context, const char* text);

namespace pc {

// Translations by original text ("context\x04text" for a text with a
// context), both in code page 437. An empty catalog shows the originals.
using TextCatalog = std::map<std::string, std::string, std::less<>>;
void set_texts(TextCatalog catalog);

}  // namespace pc

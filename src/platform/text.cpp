#include "platform/text.h"

#include <string_view>
#include <utility>

namespace {

pc::TextCatalog g_texts;

}  // namespace

const char* pc_text(const char* text) {
    if (g_texts.empty()) return text;
    const auto it = g_texts.find(std::string_view(text));
    return it == g_texts.end() ? text : it->second.c_str();
}

const char* pc_text_in(const char* context, const char* text) {
    if (g_texts.empty()) return text;
    // A lookup on every frame (the status line) allocates nothing: the key
    // is put together on the stack.
    char key[256];
    const std::string_view c(context), t(text);
    if (c.size() + 1 + t.size() > sizeof key) return text;
    std::size_t n = 0;
    for (char ch : c) key[n++] = ch;
    key[n++] = '\x04';
    for (char ch : t) key[n++] = ch;
    const auto it = g_texts.find(std::string_view(key, n));
    return it == g_texts.end() ? text : it->second.c_str();
}

namespace pc {

void set_texts(TextCatalog catalog) {
    g_texts = std::move(catalog);
}

}  // namespace pc

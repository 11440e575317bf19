/*
 * Turns a level's binary image into an editable UTF-8 source and back. For reading, ParseText
 * hands the text to a Parser, which writes each key's value straight into a zeroed image but holds
 * the map rows back until the whole text is read, so the legend may stand before or after the map.
 * Mistakes are gathered as diagnostics with line and column, and the image is handed out only when
 * there are none. WriteText goes the other way: it writes the fields, then gives each distinct
 * cell a symbol of its own, then prints legend and map. What it writes is meant for the Parser's
 * own rules on quoting, comments and number ranges, so a change on one side needs its match on the
 * other.
 */
#include "tools/level_format.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <set>

#include "host/common/cp437.h"
#include "host/common/utf8.h"

namespace level {

// Low byte first. The cast brings back the sign: bytes FE FF make 65534, which becomes -2.
int16_t GetI16(const Image& img, size_t off) {
    return static_cast<int16_t>(img[off] | (img[off + 1] << 8));
}

// The inverse of GetI16. Going through the unsigned type makes the shift work on plain bits: -2 is
// FFFEh and is stored as FE FF.
void PutI16(Image& img, size_t off, int16_t v) {
    const auto u = static_cast<uint16_t>(v);
    img[off] = static_cast<uint8_t>(u & 0xFF);
    img[off + 1] = static_cast<uint8_t>(u >> 8);
}

// Zeroes the bytes that carry no level data, so that two images differing only there become equal:
// the byte after the worm's length, the unused segment slots, the fourth byte of each slot and
// whatever follows the name's end. The length byte itself is kept as it is, even above kMaxBeg;
// only the loop's bound is clamped.
Image Canonical(const Image& img) {
    Image c = img;
    c[kOffBegLen + 1] = 0;
    const int len = std::min<int>(img[kOffBegLen], kMaxBeg);
    for (int i = 0; i < kMaxBeg; ++i) {
        const size_t off = kOffBeg + 4 * i;
        if (i >= len) c[off] = c[off + 1] = c[off + 2] = 0;
        c[off + 3] = 0;
    }
    bool ended = false;
    for (size_t i = 0; i < kNameSize; ++i) {
        // Tested before the flag is set, so clearing starts with the byte after the terminator. A
        // name without a zero byte is left whole.
        if (ended) c[kOffName + i] = 0;
        if (img[kOffName + i] == 0) ended = true;
    }
    return c;
}

// ---- Code page 437 -----------------------------------------------------------
// The host's table shows FFh as a plain space; a level keeps it apart as the
// no-break space, which reads back as FFh.
char32_t Cp437ToUnicode(uint8_t b) {
    return b == 0xFF ? U'\u00A0' : host::cp437::to_unicode(b);
}

// On failure *b is left untouched, so callers must look at the result first.
bool UnicodeToCp437(char32_t c, uint8_t* b) {
    const auto code = host::cp437::from_unicode(c);
    if (!code) return false;
    *b = *code;
    return true;
}

std::string FormatDiagnostic(std::string_view file, const Diagnostic& d) {
    std::string s(file);
    if (d.line > 0) s += ":" + std::to_string(d.line);
    if (d.line > 0 && d.column > 0) s += ":" + std::to_string(d.column);
    return s + ": " + d.message;
}

namespace {

std::string ToUtf8(std::u32string_view s) {
    std::string out;
    for (char32_t c : s) host::utf8::append(&out, c);
    return out;
}

// ---- Parsing helpers -----------------------------------------------------------
using Text = std::u32string_view;

bool IsBlank(char32_t c) {
    return c == ' ' || c == '\t';
}

// The result is a view into the same characters, even when it comes out empty. Parser::Col relies
// on that to work out columns by subtracting pointers.
Text Trim(Text v) {
    while (!v.empty() && IsBlank(v.front())) v.remove_prefix(1);
    while (!v.empty() && IsBlank(v.back())) v.remove_suffix(1);
    return v;
}

// A comment starts with '#' at the start of the value or after a blank.
Text StripComment(Text v) {
    for (size_t i = 0; i < v.size(); ++i) {
        // The blank before '#' matters: "5 # five" loses its comment, while "a#b" and a quoted '#'
        // in a legend line stay whole.
        if (v[i] == '#' && (i == 0 || IsBlank(v[i - 1]))) return Trim(v.substr(0, i));
    }
    return Trim(v);
}

// A run of blanks counts as one separator, so no piece is empty. The pieces are views into v and
// last only as long as its characters.
std::vector<Text> Split(Text v) {
    std::vector<Text> out;
    size_t i = 0;
    while (i < v.size()) {
        while (i < v.size() && IsBlank(v[i])) ++i;
        const size_t start = i;
        while (i < v.size() && !IsBlank(v[i])) ++i;
        if (i > start) out.push_back(v.substr(start, i - start));
    }
    return out;
}

// Only v is lowered, so the word to compare with must be given in lower case.
bool Equals(Text v, std::string_view ascii) {
    if (v.size() != ascii.size()) return false;
    for (size_t i = 0; i < v.size(); ++i) {
        char32_t c = v[i];
        if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
        if (c != static_cast<unsigned char>(ascii[i])) return false;
    }
    return true;
}

// Decimal with an optional minus sign, or hexadecimal after "0x".
std::optional<long> ParseNumber(Text v) {
    bool neg = false;
    // The sign comes off before the prefix, so "-0x10" gives -16. A bare "0x" is too short to
    // count as a prefix and fails at the 'x'.
    if (!v.empty() && v[0] == '-') {
        neg = true;
        v.remove_prefix(1);
    }
    int base = 10;
    if (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) {
        base = 16;
        v.remove_prefix(2);
    }
    // Eight digits at most, counted without sign and prefix but with leading zeros. This bounds
    // the value at 99999999 or FFFFFFFFh before Number checks the range.
    if (v.empty() || v.size() > 8) return std::nullopt;
    long n = 0;
    for (char32_t c : v) {
        int d;
        if (c >= '0' && c <= '9') {
            d = static_cast<int>(c - '0');
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            d = static_cast<int>(c - 'a' + 10);
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            d = static_cast<int>(c - 'A' + 10);
        } else {
            return std::nullopt;
        }
        n = n * base + d;
    }
    return neg ? -n : n;
}

// A cell of the map: character byte, then attribute byte. The ordering only serves to make it a
// key of std::map and std::set.
struct Pair {
    uint8_t ch, attr;
    bool operator<(const Pair& o) const { return ch != o.ch ? ch < o.ch : attr < o.attr; }
    bool operator==(const Pair& o) const { return ch == o.ch && attr == o.attr; }
};

// Good for one Run: the image, the worm's length and the keys seen build up and are not reset.
// Most checks report and go on, so that one pass shows as many mistakes as it can.
class Parser {
  public:
    explicit Parser(std::vector<Diagnostic>* errors) : errors_(errors) {}

    bool Run(std::string_view text, Image* out);

  private:
    // The 51st entry is the note about giving up; after it the list is longer than kMaxErrors and
    // later errors are dropped. Parsing still runs to the end, and Run fails because the list is
    // not empty.
    void Error(int line, int column, std::string msg) {
        if (errors_->size() < kMaxErrors) {
            errors_->push_back({line, column, std::move(msg)});
        } else if (errors_->size() == kMaxErrors) {
            errors_->push_back({line, 0, "too many errors, giving up"});
        }
    }
    // The column of a piece of the key line being read.
    int Col(Text piece) const {
        // Counts characters from 1, not bytes, since the line has been decoded by then. The piece
        // must be a view into the current key line; with no line or a null view the answer is 0,
        // which FormatDiagnostic leaves out.
        return base_ && piece.data() ? static_cast<int>(piece.data() - base_) + 1 : 0;
    }
    void KeyLine(int line, Text content);
    bool Number(int line, Text tok, long lo, long hi, const char* what, long* v);
    void Int16Field(int line, Text value, const char* key, size_t off);
    void Name(int line, Text value);
    void Worm(int line, Text value);
    void Legend(int line, Text value);

    static constexpr size_t kMaxErrors = 50;
    std::vector<Diagnostic>* errors_;
    const char32_t* base_ = nullptr;  // start of the key line being read
    // Starts as zeros, which the name's terminator and the unused segment slots depend on.
    Image img_{};
    // For keys that may be repeated this holds the first line they were seen on.
    std::map<std::string, int> seen_;  // key -> line
    // Runs on across several "worm:" lines, which add to one another.
    int worm_len_ = 0;                 // segments stored so far
    std::map<char32_t, Pair> legend_;
    std::map<char32_t, int> legend_line_;
    int map_line_ = 0;  // line of "map:"
    // The rows are copies, because the decoded line in Run is gone after each pass of the loop.
    std::vector<std::pair<int, std::u32string>> rows_;
    bool in_map_ = false;
};

// Reads all lines first, then checks for missing keys, then resolves the map. *out is written only
// when no error was recorded.
bool Parser::Run(std::string_view text, Image* out) {
    int line_no = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view raw = text.substr(pos, end - pos);
        // A final line break starts no further line: "a\n" is one line. An empty line in the
        // middle does count, and inside the map it is a row.
        pos = end + 1;
        ++line_no;
        if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
        std::u32string line;
        if (!host::utf8::decode(raw, &line)) {
            Error(line_no, 0, "not valid UTF-8");
            // An empty row takes the place of the unreadable one, so that the rows below keep
            // their numbers and the map still ends where it should.
            if (in_map_) rows_.push_back({line_no, U""});
        } else if (in_map_) {
            rows_.push_back({line_no, line});
        } else {
            KeyLine(line_no, line);
        }
        // The map ends by count alone, and the lines after it are key lines again. As a second
        // "map:" is refused, rows_ never holds more than kRows rows, which keeps the cell offsets
        // below inside the map.
        if (in_map_ && rows_.size() == static_cast<size_t>(kRows)) in_map_ = false;
    }
    if (in_map_) {
        Error(
            map_line_, 0,
            "map has " + std::to_string(rows_.size()) + " rows, expected " + std::to_string(kRows));
    }

    static const char* const kRequired[] = {
        "name",   "worm",    "direction",       "colour",
        "growth", "bonus",   "bonus-decrement", "turbo-decrement",
        "points", "penalty", "speed",           "turbo-speed",
        "map"};
    // A key counts as given even when its value was wrong, so it is not reported a second time
    // here. The legend is not required as such: without one, the map's symbols are reported
    // instead.
    for (const char* key : kRequired) {
        if (!seen_.count(key)) Error(0, 0, std::string("missing '") + key + ":'");
    }

    // Map rows, resolved once the whole legend is known.
    for (size_t r = 0; r < rows_.size(); ++r) {
        const auto& [ln, row] = rows_[r];
        if (row.size() != static_cast<size_t>(kCols)) {
            Error(ln, 0,
                  "map row " + std::to_string(r + 1) + " has " + std::to_string(row.size()) +
                      " symbols, expected " + std::to_string(kCols));
            continue;
        }
        // Begins afresh for each row, so an unknown symbol is reported once per row, at its first
        // column, and not for each of its cells.
        std::set<char32_t> reported;
        for (int c = 0; c < kCols; ++c) {
            auto it = legend_.find(row[c]);
            if (it == legend_.end()) {
                if (reported.insert(row[c]).second) {
                    Error(
                        ln, c + 1,
                        "symbol '" + ToUtf8(std::u32string(1, row[c])) + "' is not in the legend");
                }
                continue;
            }
            // Two bytes a cell, row by row: the first cell of the second row lies 2 * kCols bytes
            // after kOffData.
            const size_t off = kOffData + 2 * (kCols * r + c);
            img_[off] = it->second.ch;
            img_[off + 1] = it->second.attr;
        }
    }

    // Without errors this is 1 to kMaxBeg: "worm:" is required, an empty one is an error, and Worm
    // refuses segments past the limit.
    img_[kOffBegLen] = static_cast<uint8_t>(worm_len_);
    if (!errors_->empty()) return false;
    *out = img_;
    return true;
}

void Parser::KeyLine(int line, Text content) {
    // Must come before anything that calls Col. The pointer is good only during this call, as the
    // characters belong to the line in Run.
    base_ = content.data();
    const Text t = Trim(content);
    if (t.empty() || t[0] == '#') return;
    // The first colon splits the line, so a colon may itself be a legend symbol: "legend: : =
    // free" has the value ": = free".
    const size_t colon = t.find(':');
    if (colon == Text::npos) {
        Error(line, Col(t), "expected 'key: value'");
        return;
    }
    const Text key_text = Trim(t.substr(0, colon));
    std::string key;
    for (char32_t c : key_text) {
        if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
        // No known key has a '?', so a key with other than ASCII letters fails the lookup below,
        // and the message still quotes it as typed.
        key += c < 0x80 ? static_cast<char>(c) : '?';
    }
    // Done before the lookups, so that "color" and "colour" in one source count as the same key
    // given twice.
    if (key == "color") key = "colour";
    const Text value = Trim(t.substr(colon + 1));

    static const std::set<std::string> kKnown = {
        "name",   "worm",    "direction",       "colour",
        "growth", "bonus",   "bonus-decrement", "turbo-decrement",
        "points", "penalty", "speed",           "turbo-speed",
        "map",    "legend"};
    if (!kKnown.count(key)) {
        Error(line, Col(key_text), "unknown key '" + ToUtf8(key_text) + "'");
        return;
    }
    const bool repeatable = key == "worm" || key == "legend";
    if (!repeatable) {
        auto [it, fresh] = seen_.emplace(key, line);
        if (!fresh) {
            Error(line, Col(key_text),
                  "'" + key + ":' given twice (first on line " + std::to_string(it->second) + ")");
            return;
        }
    } else {
        seen_.emplace(key, line);
    }

    if (key == "name") {
        // Name and Legend get the value with its comment still on, since a '#' may be part of a
        // quoted name or be the symbol itself. They strip it once they know where it can begin.
        Name(line, value);
    } else if (key == "worm") {
        Worm(line, StripComment(value));
    } else if (key == "legend") {
        Legend(line, value);
    } else if (key == "map") {
        // The map begins even after this error; otherwise its rows would each be reported as a bad
        // key line.
        if (!StripComment(value).empty()) Error(line, Col(value), "'map:' takes no value");
        map_line_ = line;
        in_map_ = true;
    } else if (key == "direction") {
        const Text v = StripComment(value);
        static const char* const kDirs[] = {"left", "right", "up", "down"};
        long d = -1;
        for (int i = 0; i < 4; ++i) {
            // The position in the list is the stored number: "up" gives 2. Other numbers up to 255
            // are taken too, because WriteText writes a direction above 3 as a number.
            if (Equals(v, kDirs[i])) d = i;
        }
        if (d < 0 && !Number(line, v, 0, 255, "direction (left, right, up, down)", &d)) return;
        img_[kOffRichtung] = static_cast<uint8_t>(d);
    } else if (key == "colour") {
        const Text v = StripComment(value);
        long c;
        // The words stand for 16 and 17, the numbers that WriteText labels as random and cycling
        // colours.
        if (Equals(v, "random")) {
            c = 16;
        } else if (Equals(v, "cycling")) {
            c = 17;
        } else if (!Number(line, v, 0, 255, "colour", &c)) {
            return;
        }
        img_[kOffColor] = static_cast<uint8_t>(c);
    } else if (key == "growth") {
        const auto toks = Split(StripComment(value));
        if (toks.size() != static_cast<size_t>(kLengthenCount)) {
            Error(line, Col(value),
                  "growth needs 8 numbers (for the numbers 1 to 8), got " +
                      std::to_string(toks.size()));
            return;
        }
        for (int i = 0; i < kLengthenCount; ++i) {
            long g;
            // A bad number is reported and the loop goes on, so one pass shows all the bad ones on
            // the line.
            if (Number(line, toks[i], 0, 255, "growth", &g))
                img_[kOffLengthen + i] = static_cast<uint8_t>(g);
        }
    } else if (key == "bonus") {
        Int16Field(line, value, "bonus", kOffMaxBonus);
    } else if (key == "bonus-decrement") {
        Int16Field(line, value, "bonus-decrement", kOffNormalDec);
    } else if (key == "turbo-decrement") {
        Int16Field(line, value, "turbo-decrement", kOffTurboDec);
    } else if (key == "points") {
        Int16Field(line, value, "points", kOffPointsPerZahl);
    } else if (key == "penalty") {
        Int16Field(line, value, "penalty", kOffTotPoints);
    } else if (key == "speed") {
        Int16Field(line, value, "speed", kOffNormalSpeed);
    } else if (key == "turbo-speed") {
        Int16Field(line, value, "turbo-speed", kOffTurboSpeed);
    }
}

// Sets *v only on success; both ends of the range are allowed. The callers choose ranges that fit
// the field they store into, so their casts lose nothing.
bool Parser::Number(int line, Text tok, long lo, long hi, const char* what, long* v) {
    const auto n = ParseNumber(tok);
    if (!n) {
        Error(line, Col(tok),
              std::string(what) + ": '" + ToUtf8(tok) + "' is not a number" +
                  (tok.empty() ? " (empty)" : ""));
        return false;
    }
    if (*n < lo || *n > hi) {
        Error(line, Col(tok),
              std::string(what) + ": " + std::to_string(*n) + " is outside " + std::to_string(lo) +
                  ".." + std::to_string(hi));
        return false;
    }
    *v = *n;
    return true;
}

void Parser::Int16Field(int line, Text value, const char* key, size_t off) {
    long n;
    if (Number(line, StripComment(value), -32768, 32767, key, &n))
        PutI16(img_, off, static_cast<int16_t>(n));
}

void Parser::Name(int line, Text value) {
    std::u32string name;
    if (!value.empty() && value[0] == '"') {
        size_t i = 1;
        bool closed = false;
        for (; i < value.size(); ++i) {
            if (value[i] == '\\' && i + 1 < value.size()) {
                name += value[++i];
            } else if (value[i] == '"') {
                closed = true;
                break;
            } else {
                name += value[i];
            }
        }
        if (!closed) {
            Error(line, Col(value), "name: missing closing '\"'");
            return;
        }
        // Here i is at the closing quote, so only blanks or a comment may follow it.
        if (!StripComment(value.substr(i + 1)).empty()) {
            Error(line, Col(value), "name: unexpected text after the closing '\"'");
            return;
        }
    } else {
        const Text plain = StripComment(value);
        name.assign(plain.begin(), plain.end());
    }
    // One byte is kept for the terminator. It needs no writing: the image starts as zeros and a
    // second "name:" is refused before it gets here.
    if (name.size() > kNameSize - 1) {
        char msg[80];
        std::snprintf(msg, sizeof msg, "name has %zu characters, at most %zu fit", name.size(),
                      kNameSize - 1);
        Error(line, Col(value), msg);
        return;
    }
    for (size_t i = 0; i < name.size(); ++i) {
        uint8_t b;
        // A zero byte is refused as well, because it would end the name early for anything that
        // reads it.
        if (!UnicodeToCp437(name[i], &b) || b == 0) {
            Error(line, Col(value),
                  "name: character '" + ToUtf8(std::u32string(1, name[i])) +
                      "' is not in code page 437");
            return;
        }
        img_[kOffName + i] = b;
    }
}

void Parser::Worm(int line, Text value) {
    const auto toks = Split(value);
    if (toks.empty()) Error(line, Col(value), "worm: expected segments 'column,row,half'");
    for (Text tok : toks) {
        std::vector<Text> parts;
        size_t start = 0;
        // Runs one step past the end to close the last part. "5,3," therefore has three parts, the
        // third empty, and Number reports that one as empty.
        for (size_t i = 0; i <= tok.size(); ++i) {
            if (i == tok.size() || tok[i] == ',') {
                parts.push_back(tok.substr(start, i - start));
                start = i + 1;
            }
        }
        if (parts.size() != 3) {
            Error(line, Col(tok),
                  "worm: segment '" + ToUtf8(tok) + "' should be column,row,half (half u or l)");
            continue;
        }
        long x, y, p;
        // Stored as a signed byte: column -1 becomes FFh, and WriteText turns it back into -1.
        if (!Number(line, parts[0], -128, 127, "worm column", &x)) continue;
        if (!Number(line, parts[1], -128, 127, "worm row", &y)) continue;
        if (Equals(parts[2], "u") || Equals(parts[2], "upper")) {
            p = 3;
        } else if (Equals(parts[2], "l") || Equals(parts[2], "lower")) {
            p = 2;
        } else if (!Number(line, parts[2], 0, 255, "worm half (u, l or a number)", &p)) {
            continue;
        }
        // Ends the whole line instead of skipping the segment, so that a long line gives this
        // error once.
        if (worm_len_ >= kMaxBeg) {
            Error(line, Col(tok), "worm: more than 20 starting segments");
            return;
        }
        // Four bytes a slot, of which three are written; the fourth stays zero, as in Canonical.
        const size_t off = kOffBeg + 4 * worm_len_;
        img_[off] = static_cast<uint8_t>(x);
        img_[off + 1] = static_cast<uint8_t>(y);
        img_[off + 2] = static_cast<uint8_t>(p);
        ++worm_len_;
    }
}

void Parser::Legend(int line, Text value) {
    char32_t sym;
    Text rest;
    // The quoted form is tried first and is the only way to name a blank, since the value comes in
    // trimmed. A lone quote as in "' = free" does not match, as its third character is no quote,
    // and is taken as a bare symbol below.
    if (value.size() >= 3 && value[0] == '\'' && value[2] == '\'') {
        sym = value[1];
        rest = value.substr(3);
    } else if (!value.empty()) {
        sym = value[0];
        rest = value.substr(1);
    } else {
        Error(line, Col(value),
              "legend: expected 'SYMBOL = CHARACTER ATTRIBUTE' or 'SYMBOL = free'");
        return;
    }
    rest = Trim(rest);
    if (rest.empty() || rest[0] != '=') {
        Error(line, Col(rest),
              "legend: expected '=' after the symbol (quote a blank symbol: ' ' = ...)");
        return;
    }
    const std::string sym_text = ToUtf8(std::u32string(1, sym));
    // The comment is cut only now, past the '=', so that "# = 0x23 0x07" can define '#' itself.
    const auto toks = Split(StripComment(rest.substr(1)));
    Pair pair{0, 0};
    long attr = 0;
    // "free" means character 0, with attribute 0 unless one is given: "free 0x07" is the pair 0,
    // 7.
    if (!toks.empty() && Equals(toks[0], "free")) {
        if (toks.size() > 2) {
            Error(line, Col(toks[0]), "legend: 'free' takes at most an attribute");
            return;
        }
        if (toks.size() == 2 && !Number(line, toks[1], 0, 255, "legend attribute", &attr)) return;
    } else {
        if (toks.size() != 2) {
            Error(line, Col(rest),
                  "legend '" + sym_text + "': expected CHARACTER ATTRIBUTE or free");
            return;
        }
        long ch;
        const Text c = toks[0];
        // A character must be quoted to be taken as such: '5' is the digit's code 35h, while a
        // bare 5 is character number 5.
        if (c.size() == 3 && c[0] == '\'' && c[2] == '\'') {
            uint8_t b;
            if (!UnicodeToCp437(c[1], &b)) {
                Error(line, Col(c),
                      "legend '" + sym_text + "': character '" + ToUtf8(std::u32string(1, c[1])) +
                          "' is not in code page 437");
                return;
            }
            ch = b;
        } else if (!Number(line, c, 0, 255, "legend character", &ch)) {
            return;
        }
        if (!Number(line, toks[1], 0, 255, "legend attribute", &attr)) return;
        pair.ch = static_cast<uint8_t>(ch);
    }
    pair.attr = static_cast<uint8_t>(attr);
    // Reached only by a well-formed line, so a faulty definition followed by a good one is not
    // called a duplicate. Of two good ones the first stands.
    auto [it, fresh] = legend_line_.emplace(sym, line);
    if (!fresh) {
        Error(line, Col(value),
              "legend: symbol '" + sym_text + "' defined twice (first on line " +
                  std::to_string(it->second) + ")");
        return;
    }
    legend_[sym] = pair;
}

// ---- Writing -------------------------------------------------------------------

std::string Hex2(unsigned v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02X", v & 0xFF);
    return buf;
}

// Leaves out control characters and blanks, which could not be told apart in a map row, and the
// quote, which opens the quoted form in a legend line.
bool UsableSymbol(char32_t c) {
    return c > 0x20 && c != 0x7F && c != 0xA0 && c != '\'' && !(c >= 0x80 && c < 0xA0);
}

// Every code point handed out when a pair's own glyph is taken: printable
// ASCII first, then letters of other scripts, then the CJK block, which alone
// outnumbers the cells of a level.
std::vector<char32_t> SymbolPool() {
    std::vector<char32_t> pool;
    for (char32_t c = 0x21; c < 0x7F; ++c)
        if (UsableSymbol(c)) pool.push_back(c);
    for (char32_t c = 0x100; c < 0x250; ++c) pool.push_back(c);
    // 3A2h is a gap in the Greek capitals with no character assigned.
    for (char32_t c = 0x391; c <= 0x3A9; ++c)
        if (c != 0x3A2) pool.push_back(c);
    for (char32_t c = 0x3B1; c <= 0x3C9; ++c) pool.push_back(c);
    for (char32_t c = 0x410; c < 0x450; ++c) pool.push_back(c);
    for (char32_t c = 0x4E00; c < 0x9FA0; ++c) pool.push_back(c);
    return pool;
}

}  // namespace

// Earlier contents of *errors are dropped. On false, *out is as it was and *errors holds at least
// one entry.
bool ParseText(std::string_view text, Image* out, std::vector<Diagnostic>* errors) {
    errors->clear();
    // Some editors start a UTF-8 file with a byte order mark; it is no text.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    Parser p(errors);
    return p.Run(text, out);
}

// Refuses an image whose worm length or name the source could not express. On failure *error is
// set and *out is not touched.
bool WriteText(const Image& img, std::string_view origin, std::string* out, std::string* error) {
    const int len = img[kOffBegLen];
    if (len < 1 || len > kMaxBeg) {
        *error = "wurm_beg_len is " + std::to_string(len) + ", outside 1..20";
        return false;
    }
    size_t name_len = 0;
    while (name_len < kNameSize && img[kOffName + name_len] != 0) ++name_len;
    if (name_len == kNameSize) {
        *error = "the level name has no terminating zero byte";
        return false;
    }

    std::string s;
    s += "# Tangled Serpent level";
    if (!origin.empty()) s += ", from " + std::string(origin);
    s += "\n\n";

    s += "name: \"";
    for (size_t i = 0; i < name_len; ++i) {
        const char32_t c = Cp437ToUnicode(img[kOffName + i]);
        // These two are the characters that Name treats specially inside quotes, so the escapes
        // must match it.
        if (c == '"' || c == '\\') s += '\\';
        host::utf8::append(&s, c);
    }
    s += "\"\n";

    s += "worm:";
    for (int i = 0; i < len; ++i) {
        const size_t off = kOffBeg + 4 * i;
        const int p = img[off + 2];
        s += " " + std::to_string(static_cast<int8_t>(img[off])) + "," +
             std::to_string(static_cast<int8_t>(img[off + 1])) + "," +
             (p == 3   ? std::string("u")
              : p == 2 ? std::string("l")
                       : std::to_string(p));
    }
    // The comments written after values are harmless to a later reading: '#' follows a blank, so
    // StripComment cuts them.
    s += "  # head first: column,row,half (u upper, l lower)\n";

    static const char* const kDirs[] = {"left", "right", "up", "down"};
    const int dir = img[kOffRichtung];
    s += "direction: " + (dir < 4 ? std::string(kDirs[dir]) : std::to_string(dir)) + "\n";

    const int colour = img[kOffColor];
    s += "colour: " + std::to_string(colour);
    s += colour < 16    ? "  # fixed colour\n"
         : colour == 16 ? "  # random colours\n"
         : colour == 17 ? "  # cycling colours\n"
                        : "  # drawn in attribute 0\n";

    s += "growth:";
    for (int i = 0; i < kLengthenCount; ++i) s += " " + std::to_string(img[kOffLengthen + i]);
    s += "  # segments added for the numbers 1 to 8\n";

    auto field = [&](const char* key, size_t off, const char* comment) {
        s += std::string(key) + ": " + std::to_string(GetI16(img, off));
        if (*comment) s += std::string("  # ") + comment;
        s += "\n";
    };
    field("bonus", kOffMaxBonus, "at the start of every attempt");
    field("bonus-decrement", kOffNormalDec, "per move");
    field("turbo-decrement", kOffTurboDec, "per move with the afterburner on");
    field("points", kOffPointsPerZahl, "per number eaten");
    field("penalty", kOffTotPoints, "taken away for a death");
    field("speed", kOffNormalSpeed, "clock units per move");
    field("turbo-speed", kOffTurboSpeed, "clock units per move with the afterburner on");

    // Symbols: the free cell gets '.', a wall its own character where that is
    // still unused, everything else the next unused symbol of the pool.
    std::vector<Pair> order;
    // The set finds repeats while the vector keeps the order of first appearance, so the same map
    // gives the same symbols and legend each time.
    std::set<Pair> known;
    const Pair free_pair{0, 0};
    for (int i = 0; i < kCols * kRows; ++i) {
        const Pair p{img[kOffData + 2 * i], img[kOffData + 2 * i + 1]};
        if (known.insert(p).second) order.push_back(p);
    }
    std::map<Pair, char32_t> symbol;
    std::set<char32_t> used;
    // Taken before any other symbol is given out. In a level with free cells, a wall drawn as a
    // full stop must therefore get another symbol.
    if (known.count(free_pair)) {
        symbol[free_pair] = '.';
        used.insert('.');
    }
    for (const Pair& p : order) {
        if (symbol.count(p) || p.ch == 0) continue;
        const char32_t g = Cp437ToUnicode(p.ch);
        // The first pair with a given character gets it. With DBh in attribute 0Fh and then in
        // 04h, the first is shown as the block itself and the second waits for the pool.
        if (UsableSymbol(g) && !used.count(g)) {
            symbol[p] = g;
            used.insert(g);
        }
    }
    const std::vector<char32_t> pool = SymbolPool();
    size_t next = 0;
    // A second pass on purpose: had the pool been used above, it could have handed out a character
    // that a later pair could show as its own.
    for (const Pair& p : order) {
        // The search below has no end check. It needs none while the pool is larger than the map:
        // each distinct pair uses one symbol, so there are no more of them than cells.
        if (symbol.count(p)) continue;
        while (used.count(pool[next])) ++next;
        symbol[p] = pool[next];
        used.insert(pool[next]);
    }

    s += "\n";
    for (const Pair& p : order) {
        s += "legend: ";
        host::utf8::append(&s, symbol[p]);
        s += " = ";
        if (p.ch == 0) {
            s += p.attr == 0 ? "free" : "free " + Hex2(p.attr);
        } else {
            s += Hex2(p.ch) + " " + Hex2(p.attr);
            const char32_t g = Cp437ToUnicode(p.ch);
            // When the symbol is not the cell's own character, the comment shows what the game
            // draws there.
            if (g != symbol[p] && UsableSymbol(g)) {
                s += "  # ";
                host::utf8::append(&s, g);
            }
        }
        s += "\n";
    }
    s += "map:\n";
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kCols; ++c) {
            const size_t off = kOffData + 2 * (kCols * r + c);
            // Each lookup finds an entry, because the symbols were made from these same cells.
            // Exactly kCols symbols go on a line with nothing after them, as the reader counts a
            // row's characters and knows no comments there.
            host::utf8::append(&s, symbol[Pair{img[off], img[off + 1]}]);
        }
        s += "\n";
    }
    *out = std::move(s);
    return true;
}

}  // namespace level

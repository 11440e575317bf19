// serpent-tools level: compiles level sources to the game's level files,
// turns level files back into sources, and checks either.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "tools/file_read.h"
#include "tools/level_check.h"
#include "tools/level_edit/command.h"
#include "tools/level_format.h"
#include "tools/tool.h"

namespace {

// The lower half describes the source format that compile reads, so a new key or a changed range
// has to be entered here too. The quoted character in the last legend is spelled as its UTF-8
// bytes; a hex escape goes on while hex digits follow, and the closing quote ends it.
const char kUsage[] =
    "usage: serpent-tools level edit FILE [--display tty|sdl]\n"
    "       serpent-tools level compile [--check] IN.txt OUT.LVL\n"
    "       serpent-tools level decompile IN.LVL OUT.txt\n"
    "       serpent-tools level check FILE...\n"
    "       serpent-tools level dump --json FILE\n"
    "\n"
    "edit       draws a level on the game's own screen, play-tests and saves it\n"
    "           ('level edit --help' lists its keys)\n"
    "compile    turns a level source into a 3642-byte level file; with --check\n"
    "           the result must also pass 'check', or nothing is written\n"
    "decompile  writes the source of a level file ('-' for standard output);\n"
    "           compiling it again gives back every byte the game reads\n"
    "check      prints each problem of each level file (or source, *.txt) as\n"
    "           'FILE: problem' and exits with 1 when there was any\n"
    "dump       prints a level file (or source, *.txt) as one JSON object for\n"
    "           scripts: the settings under the keys below, the worm as\n"
    "           [column, row, \"u\" or \"l\"] head first, and the map as 23\n"
    "           strings of 76 cells, '.' free (character 0), '#' anything else\n"
    "\n"
    "A source is UTF-8 text of 'key: value' lines ('#' starts a comment):\n"
    "  name: \"Open Field\"            up to 39 characters of code page 437\n"
    "  worm: 20,12,u 19,12,u ...      starting segments, head first: column\n"
    "                                 2..77, row 1..23, half u(pper) or l(ower)\n"
    "  direction: right               left, right, up or down\n"
    "  colour: 17                     0..15 fixed, 16 random, 17 cycling\n"
    "  growth: 2 2 3 3 4 4 5 5        segments added for the numbers 1 to 8\n"
    "  bonus: 1000                    bonus at the start of every attempt\n"
    "  bonus-decrement: 1             bonus lost per move\n"
    "  turbo-decrement: 2             ... per move with the afterburner on\n"
    "  points: 10                     per number eaten\n"
    "  penalty: 50                    points lost for a death\n"
    "  speed: 770                     time per move, units of ~0.21 ms\n"
    "  turbo-speed: 385               ... with the afterburner on\n"
    "  legend: . = free               a free cell (character 0)\n"
    "  legend: # = 0xDB 0x1E          a wall: character code and attribute\n"
    "  legend: = = '\xE2\x95\x90' 0x1B           ... or the character itself, quoted\n"
    "  map:                           then 23 rows of 76 symbols\n";

// Reads a level file (at most its 3642 bytes) or a level text (at most
// level::kMaxTextSize); false after printing why, with the file's name, to `out`.
bool ReadLevelInput(const std::string& path, bool text, std::string* data, FILE* out) {
    std::string error;
    if (tools::ReadBounded(path, text ? level::kMaxTextSize : level::kFileSize,
                           text ? "a level text" : "a level file", data, &error))
        return true;
    std::fprintf(out, "%s: %s\n", path.c_str(), error.c_str());
    return false;
}

bool WriteFile(const std::string& path, const void* data, size_t size) {
    if (path == "-") return std::fwrite(data, 1, size, stdout) == size;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    // Closing before the test pushes out the buffered bytes, so a failed flush counts as well. A
    // file that could not be opened also ends up false, because the stream stays in its failed
    // state.
    out.close();
    return static_cast<bool>(out);
}

// Only the letters of s are folded to lower case, so "MAP.TXT" matches ".txt", but a suffix given
// in capitals would match nothing.
bool EndsWith(const std::string& s, const char* suffix) {
    const size_t n = std::strlen(suffix);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
        char c = s[s.size() - n + i];
        if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
        if (c != suffix[i]) return false;
    }
    return true;
}

// Compiles a source, printing its errors; false when there were any.
bool CompileSource(const std::string& path, level::Image* img) {
    std::string text;
    if (!ReadLevelInput(path, true, &text, stderr)) return false;
    std::vector<level::Diagnostic> errors;
    if (level::ParseText(text, img, &errors)) return true;
    for (const auto& e : errors)
        std::fprintf(stderr, "%s\n", level::FormatDiagnostic(path, e).c_str());
    return false;
}

// Warnings are printed but do not fail the check.
int PrintProblems(const std::string& path, const std::vector<std::string>& problems) {
    // One message that is not a warning is enough for 1; a list of warnings alone, or an empty
    // one, gives 0.
    int status = 0;
    for (const auto& p : problems) {
        std::printf("%s: %s\n", path.c_str(), p.c_str());
        if (!level::IsWarning(p)) status = 1;
    }
    return status;
}

int Compile(int argc, char** argv) {
    bool check = false;
    std::vector<std::string> files;
    // --check may stand anywhere. Everything else counts as a file name, so a mistyped option next
    // to two files makes three and brings up the usage text.
    for (int i = 0; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--check")) {
            check = true;
        } else {
            files.push_back(argv[i]);
        }
    }
    if (files.size() != 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    level::Image img;
    if (!CompileSource(files[0], &img)) return 1;
    // Runs before the output is opened, so a level that fails leaves an existing output file as it
    // was. The problems are reported under the source's name, not the output's.
    if (check && PrintProblems(files[0], level::Check({img.begin(), img.end()})) != 0) return 1;
    if (!WriteFile(files[1], img.data(), img.size())) {
        std::fprintf(stderr, "%s: cannot write: %s\n", files[1].c_str(), std::strerror(errno));
        return 1;
    }
    return 0;
}

int Decompile(int argc, char** argv) {
    if (argc != 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string in = argv[0], out = argv[1];
    std::string data;
    if (!ReadLevelInput(in, false, &data, stderr)) return 1;
    // Only short files get this far, since ReadLevelInput has refused longer ones. The exact size
    // matters for the copy below, which fills the fixed-size image without a bound of its own.
    if (data.size() != level::kFileSize) {
        std::fprintf(stderr, "%s: size is %zu bytes, expected %zu\n", in.c_str(), data.size(),
                     level::kFileSize);
        return 1;
    }
    level::Image img;
    std::copy(data.begin(), data.end(), img.begin());
    std::string text, error;
    const size_t slash = in.find_last_of('/');
    // WriteText gets the name without its directories: "levels/A.LVL" is passed as "A.LVL", and a
    // name without a slash as it is.
    if (!level::WriteText(img, slash == std::string::npos ? in : in.substr(slash + 1), &text,
                          &error)) {
        std::fprintf(stderr, "%s: %s\n", in.c_str(), error.c_str());
        return 1;
    }
    if (!WriteFile(out, text.data(), text.size())) {
        std::fprintf(stderr, "%s: cannot write: %s\n", out.c_str(), std::strerror(errno));
        return 1;
    }
    return 0;
}

int CheckFiles(int argc, char** argv) {
    if (argc < 1) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // A bad file does not stop the run: the remaining ones are still checked, and the status stays
    // 1 once any of them has failed.
    int status = 0;
    for (int i = 0; i < argc; ++i) {
        const std::string path = argv[i];
        std::vector<uint8_t> bytes;
        if (EndsWith(path, ".txt")) {
            level::Image img;
            if (!CompileSource(path, &img)) {
                status = 1;
                continue;
            }
            // A source is checked as the image it compiles to, so both kinds of file go through
            // the same tests.
            bytes.assign(img.begin(), img.end());
        } else {
            std::string data;
            // Printed to stdout, unlike in the other commands, so that an unreadable level file
            // appears among the problems of the rest.
            if (!ReadLevelInput(path, false, &data, stdout)) {
                status = 1;
                continue;
            }
            bytes.assign(data.begin(), data.end());
        }
        status |= PrintProblems(path, level::Check(bytes));
    }
    return status;
}

// A JSON string of code page 437 text; what is not ASCII as \\u escapes.
std::string JsonString(const uint8_t* text, size_t n) {
    std::string s = "\"";
    for (size_t i = 0; i < n; ++i) {
        const char32_t c = level::Cp437ToUnicode(text[i]);
        // Room for a backslash, the u, four hex digits and the zero byte, 7 in all.
        char buf[8];
        // Both characters have a meaning inside a JSON string, so they get a backslash before the
        // plain ASCII case can take them.
        if (c == '"' || c == '\\') {
            s += '\\';
            s += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F) {
            s += static_cast<char>(c);
        } else {
            std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(c));
            s += buf;
        }
    }
    return s + "\"";
}

int Dump(int argc, char** argv) {
    if (argc != 2 || std::strcmp(argv[0], "--json") != 0) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string path = argv[1];
    level::Image img;
    if (EndsWith(path, ".txt")) {
        if (!CompileSource(path, &img)) return 1;
    } else {
        std::string data;
        if (!ReadLevelInput(path, false, &data, stderr)) return 1;
        if (data.size() != level::kFileSize) {
            std::fprintf(stderr, "%s: not a %zu-byte level file\n", path.c_str(), level::kFileSize);
            return 1;
        }
        std::copy(data.begin(), data.end(), img.begin());
    }
    // The name ends at its zero byte or at the end of the field, so a name that fills the field
    // does not run on into the next one.
    size_t name_len = 0;
    while (name_len < level::kNameSize && img[level::kOffName + name_len] != 0) ++name_len;
    std::string s = "{\"name\": " + JsonString(&img[level::kOffName], name_len);
    s += ", \"worm\": [";
    // The stored length can be larger than the table of segments; the cap keeps the loop inside
    // it, and the segments beyond are not shown.
    const int len = std::min<int>(img[level::kOffBegLen], level::kMaxBeg);
    for (int i = 0; i < len; ++i) {
        // A segment takes 4 bytes, so the third one starts at kOffBeg + 8. Column and row are read
        // as signed, which shows a byte of 0xFF as -1 instead of 255. In the third byte 3 is the
        // upper half, and any other value prints as "l".
        const size_t off = level::kOffBeg + 4 * i;
        s += (i ? ", [" : "[") + std::to_string(static_cast<int8_t>(img[off])) + ", " +
             std::to_string(static_cast<int8_t>(img[off + 1])) + ", " +
             (img[off + 2] == 3 ? "\"u\"]" : "\"l\"]");
    }
    // The order is that of the stored codes, 0 for left to 3 for down, so it must not be
    // rearranged. Any other code prints as "?" and the output remains valid JSON.
    static const char* const kDirs[] = {"left", "right", "up", "down"};
    const int dir = img[level::kOffRichtung];
    s += "], \"direction\": \"" + std::string(dir < 4 ? kDirs[dir] : "?") + "\"";
    s += ", \"colour\": " + std::to_string(img[level::kOffColor]) + ", \"growth\": [";
    for (int i = 0; i < level::kLengthenCount; ++i)
        s += (i ? ", " : "") + std::to_string(img[level::kOffLengthen + i]);
    s += "]";
    // The keys are spelled as in the level source. Each value is a 16-bit number that GetI16
    // fetches from the image at the given offset.
    const std::pair<const char*, size_t> fields[] = {
        {"bonus", level::kOffMaxBonus},           {"bonus-decrement", level::kOffNormalDec},
        {"turbo-decrement", level::kOffTurboDec}, {"points", level::kOffPointsPerZahl},
        {"penalty", level::kOffTotPoints},        {"speed", level::kOffNormalSpeed},
        {"turbo-speed", level::kOffTurboSpeed}};
    for (const auto& [key, off] : fields)
        s += ", \"" + std::string(key) + "\": " + std::to_string(level::GetI16(img, off));
    s += ", \"map\": [";
    for (int r = 0; r < level::kRows; ++r) {
        // The comma goes before every row but the first, as JSON allows none after the last.
        s += r ? ", \"" : "\"";
        // A cell is two bytes, character then attribute, and only the character decides: one with
        // character 0 is '.' whatever its attribute. With 76 columns, row 1 starts 152 bytes into
        // the map.
        for (int c = 0; c < level::kCols; ++c)
            s += img[level::kOffData + 2 * (level::kCols * r + c)] == 0 ? '.' : '#';
        s += "\"";
    }
    s += "]}\n";
    // Nothing is printed before the object is complete, so a file that fails above leaves stdout
    // empty for the script reading it.
    std::fputs(s.c_str(), stdout);
    return 0;
}

int Run(int argc, char** argv) {
    if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
        // The same text serves two cases: asked for, it goes to stdout with status 0; with no
        // action given, to stderr with status 2.
        std::fputs(kUsage, argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    const std::string cmd = argv[1];
    // Each action gets the arguments after its own name, so its argv[0] is already the first
    // operand and not a program name.
    if (cmd == "edit") return level_edit::EditCommand(argc - 2, argv + 2);
    if (cmd == "compile") return Compile(argc - 2, argv + 2);
    if (cmd == "decompile") return Decompile(argc - 2, argv + 2);
    if (cmd == "check") return CheckFiles(argc - 2, argv + 2);
    if (cmd == "dump") return Dump(argc - 2, argv + 2);
    std::fprintf(stderr, "serpent-tools level: unknown action '%s'\n\n%s", cmd.c_str(), kUsage);
    return 2;
}

}  // namespace

// Built before main runs, which ties the name "level" and its summary line to Run.
const Tool level_tool("level", "edit, compile, decompile and check level files", Run);

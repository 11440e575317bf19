// serpent-tools highscore: makes an empty high-score file, or shows one.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "frontend/highscor.h"
#include "frontend/settings.h"
#include "tools/tool.h"

namespace {

constexpr const char* kHelp = R"(usage: serpent-tools highscore init [--force] FILE
       serpent-tools highscore dump FILE

init   writes an empty table (eight entries of 0 points) to FILE, scrambled
       as the game reads it; an existing FILE is left alone unless --force
dump   shows the table in FILE as text, best entry first
)";

// Printable ASCII as it is, everything else as \xNN, up to the zero byte and
// never beyond the field.
std::string field_text(const char* field, int max) {
    std::string out;
    // The bound is tested before the byte, since a full field has no zero byte to stop at.
    for (int i = 0; i < max && field[i] != 0; ++i) {
        // Without the unsigned type a byte such as 0x81 could turn negative and print as FFFFFF81.
        const unsigned char c = static_cast<unsigned char>(field[i]);
        // The backslash is escaped too, as \x5C, so a name holding the characters \x41 cannot be
        // confused with an escaped byte.
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\x%02X", c);
            out += esc;
        }
    }
    return out;
}

int init(const char* path, bool force) {
    // The x makes fopen fail with EEXIST when the file is there; test and creation are one step,
    // so a file made in between is not overwritten.
    FILE* file = std::fopen(path, force ? "wb" : "wxb");
    if (!file) {
        if (errno == EEXIST)
            std::fprintf(stderr, "highscore: %s exists already (--force replaces it)\n", path);
        else
            std::fprintf(stderr, "highscore: cannot create %s: %s\n", path, std::strerror(errno));
        return 1;
    }
    const uint8_t zeros[kHighScoreBytes] = {};
    // The zeros are scrambled with the same key and length that dump reads with, so the two calls
    // must change together.
    fwrite_chiffre(zeros, kHighScoreBytes, file, kHighScoreKey);
    // stdio may hold the bytes back until here, so a full disk can first show in the result of
    // fclose.
    if (std::fclose(file) != 0) {
        std::fprintf(stderr, "highscore: cannot write %s: %s\n", path, std::strerror(errno));
        return 1;
    }
    return 0;
}

int dump(const char* path) {
    // Not blocking: a FIFO without a writer is refused below, not waited on.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    FILE* file = fd >= 0 ? fdopen(fd, "rb") : nullptr;
    struct stat st;
    if (!file || fstat(fd, &st) != 0) {
        std::fprintf(stderr, "highscore: cannot open %s: %s\n", path, std::strerror(errno));
        // Once fdopen succeeds the stream owns the descriptor and fclose closes both; only when it
        // fails is fd closed directly.
        if (file)
            std::fclose(file);
        else if (fd >= 0)
            close(fd);
        return 1;
    }
    if (!S_ISREG(st.st_mode)) {
        std::fclose(file);
        std::fprintf(stderr,
                     "highscore: %s is %s, not a high-score file; the game keeps no table in it "
                     "(serpent-tools highscore init makes one)\n",
                     path, S_ISDIR(st.st_mode) ? "a directory" : "no regular file");
        return 1;
    }
    Highscoretile_tag table[kHighScoreEntries];
    // An empty file skips the reading and shows eight zero entries. The note goes to stderr, so
    // the table on stdout stays plain.
    if (st.st_size == 0) {
        std::memset(table, 0, sizeof table);
        std::fprintf(stderr, "highscore: %s is empty; the game takes it for an empty table\n",
                     path);
    } else {
        // The bytes land straight on the array, so the layout of Highscoretile_tag in memory is
        // the file format; a field added or padded differently would shift every entry.
        fread_chiffre(reinterpret_cast<uint8_t*>(table), kHighScoreBytes, file, kHighScoreKey);
        if (st.st_size != kHighScoreBytes)
            std::fprintf(stderr,
                         "highscore: %s is %lld bytes, not %d; the game reads it the same way "
                         "(bytes past the end as FFh, bytes after the first %d ignored)\n",
                         path, static_cast<long long>(st.st_size), kHighScoreBytes,
                         kHighScoreBytes);
    }
    std::fclose(file);

    std::printf("%-4s %-5s %-20s %6s %11s\n", "rank", "sign", "name", "level", "points");
    for (int k = 0; k < kHighScoreEntries; ++k) {
        const Highscoretile_tag& e = table[k];
        // The 3 and 20 are the most characters taken from each field. The column widths pad but do
        // not cut: a sign of three FFh bytes prints as 12 characters and pushes the row to the
        // right.
        std::printf("%-4d %-5s %-20s %6d %11ld\n", k + 1, field_text(e.Sign, 3).c_str(),
                    field_text(e.Name, 20).c_str(), e.LevelNr, static_cast<long>(e.Punkte));
    }
    return 0;
}

int run(int argc, char** argv) {
    if (argc >= 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (argc >= 2 && !std::strcmp(argv[1], "init")) {
        bool force = false;
        const char* path = nullptr;
        // --force may stand before or after the file. A second file name sets path to the empty
        // string, which the test below refuses, so it ends in the usage text and status 2.
        for (int i = 2; i < argc; ++i) {
            if (!std::strcmp(argv[i], "--force"))
                force = true;
            else if (!path)
                path = argv[i];
            else
                path = "";
        }
        if (path && *path) return init(path, force);
    } else if (argc == 3 && !std::strcmp(argv[1], "dump")) {
        return dump(argv[2]);
    }
    std::fputs(kHelp, stderr);
    return 2;
}

// Built during static initialisation, before main, with run as the function behind the name.
const Tool highscore_tool("highscore", "make an empty high-score file, or show one", run);

}  // namespace

// The high-score table and its scrambled file.
#include "frontend/highscor.h"

#include <bit>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "frontend/settings.h"
#include "game/records.h"
#include "screen/kv_uti.h"
#include "screen/kv_utic.h"

static_assert(std::endian::native == std::endian::little,
              "HIGHSCOR.DAT is the table's memory image, little-endian");

const char* kHighScoreFile = "HIGHSCOR.DAT";
const char* kHighScoreTmpFile = "HIGHSCOR.DAT.tmp";

Highscoretile_tag HighScore[kHighScoreEntries];
int16_t highscor_load = 0;
int highscor_load_error = 0;
int highscor_save_error = 0;

namespace {

constexpr uint8_t kTableAttr = 0x0E;  // yellow on black
constexpr uint8_t kEntryAttr = 0x04;  // red on black: the row being typed in

constexpr int16_t kNameChars = 20;
constexpr int16_t kSignChars = 3;

uint8_t* TableBytes() {
    return reinterpret_cast<uint8_t*>(HighScore);
}

// A text of a fixed-size field, taken up to its first zero byte but never
// beyond `max` characters, so that a file without zeros cannot run past it.
void FieldText(const char* field, int16_t max, char* out) {
    int16_t n = 0;
    while (n < max && field[n] != 0) {
        out[n] = field[n];
        ++n;
    }
    out[n] = 0;
}

// Copies a text up to its zero byte, like mstrcpy, but stops at the field's
// size; what lies behind the zero in the destination stays as it was.
void CopyField(char* dst, const char* src, int16_t max) {
    char text[kNameChars + 1];
    FieldText(src, max, text);
    mstrcpy(dst, text);
}

uint8_t EntryRow(int16_t k) {
    return static_cast<uint8_t>(2 * k + 6);
}

// Writes `text` so that its last character stands at column `last`.
void WriteRightAligned(const char* text, uint8_t last, uint8_t y) {
    WriteXY_noAttr(text, static_cast<uint8_t>(last + 1 - mstrlen(text)), y);
}

// Level and points of row y, in the colour the row already has.
void DrawNumbers(int16_t levelnr, int32_t punkte, uint8_t y) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", levelnr);
    WriteRightAligned(text, 52, y);
    std::snprintf(text, sizeof text, "%ld", static_cast<long>(punkte));
    WriteRightAligned(text, 69, y);
}

void DrawEntry(int16_t k) {
    const Highscoretile_tag& e = HighScore[k];
    const uint8_t y = EntryRow(k);
    char text[kNameChars + 1];
    FieldText(e.Sign, kSignChars, text);
    WriteXY_noAttr(text, 8, y);
    FieldText(e.Name, kNameChars, text);
    WriteRightAligned(text, 34, y);
    DrawNumbers(e.LevelNr, e.Punkte, y);
}

void DrawFrame() {
    RahmenBox(1, 0x0F, ' ', kTableAttr, 0, 0, 80, 25);
    CenterTextX_noAttr("HIGHsCore", 2);
}

void DrawTable(int16_t except) {
    DrawFrame();
    for (int16_t k = 0; k < kHighScoreEntries; ++k)
        if (k != except) DrawEntry(k);
}

uint8_t ReadTypedChar(uint8_t x, uint8_t y) {
    SetCursorPos(x, y);
    const uint8_t c = static_cast<uint8_t>(WaitKey() & 0xFF);
    return c;
}

void EnterResult(int16_t p) {
    for (int16_t i = kHighScoreEntries - 1; i > p; --i) {
        HighScore[i].Punkte = HighScore[i - 1].Punkte;
        HighScore[i].LevelNr = HighScore[i - 1].LevelNr;
        CopyField(HighScore[i].Name, HighScore[i - 1].Name, kNameChars);
        CopyField(HighScore[i].Sign, HighScore[i - 1].Sign, kSignChars);
    }
    DrawTable(p);

    Highscoretile_tag& e = HighScore[p];
    e.Punkte = Player.Punkte;
    e.LevelNr = Player.LevelNummer;
    std::memset(e.Name, 0, kNameChars);
    char sign[4] = {0, 0, 0, 0};

    CursorOn();
    const uint8_t y = EntryRow(p);
    char blank[63];
    std::memset(blank, ' ', 62);
    blank[62] = 0;
    WriteXY(blank, kEntryAttr, 8, y);
    DrawNumbers(e.LevelNr, e.Punkte, y);

    // Exactly three keys, whatever they are: Enter and Backspace included.
    for (int16_t i = 0; i < kSignChars; ++i) {
        const uint8_t x = static_cast<uint8_t>(8 + i);
        const uint8_t c = ReadTypedChar(x, y);
        sign[i] = static_cast<char>(c);
        PutCharXY(c, kEntryAttr, x, y);
    }
    // Up to twenty keys; Enter ends the name early. No editing.
    for (int16_t i = 0; i < kNameChars; ++i) {
        const uint8_t x = static_cast<uint8_t>(15 + i);
        const uint8_t c = ReadTypedChar(x, y);
        if (c == 13) break;
        e.Name[i] = static_cast<char>(c);
        PutCharXY(c, kEntryAttr, x, y);
    }

    mstrcpy(e.Sign, sign);
    CursorOff();
    SaveHighScore();
}

// A file that grants nobody write access is what a read-only attribute was:
// the table cannot be kept in it, whoever runs the game.
bool GrantsWriting(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
           (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
}

// Where a save writes: the table file and, beside it, the file the new
// table is written to before it replaces the old one. When HIGHSCOR.DAT is a
// link (to a table shared by several game directories, say), both lie where
// it points, and the link stays.
struct SavePaths {
    char table[PATH_MAX];
    char fresh[PATH_MAX + 8];
};

void FindSavePaths(SavePaths* p) {
    struct stat st;
    if (lstat(kHighScoreFile, &st) == 0 && S_ISLNK(st.st_mode) &&
        realpath(kHighScoreFile, p->table) != nullptr) {
        std::snprintf(p->fresh, sizeof p->fresh, "%s.tmp", p->table);
        return;
    }
    std::snprintf(p->table, sizeof p->table, "%s", kHighScoreFile);
    std::snprintf(p->fresh, sizeof p->fresh, "%s", kHighScoreTmpFile);
}

// Opens the file the new table is written to and holds its lock, so that
// two games saving in the same directory take turns instead of renaming
// each other's half-written file. Whatever a killed save left there is
// reused. Returns -1 with errno set on failure.
int OpenNewTableFile(const char* fresh) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int fd = open(fresh, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            // A link, or a leftover that may not be written, is in the way
            // of a name that only ever holds a table on its way in.
            const int why = errno;
            if ((why == ELOOP || why == EACCES || why == EPERM) && attempt == 0 &&
                unlink(fresh) == 0)
                continue;
            errno = why;
            return -1;
        }
        int r;
        do {
            r = flock(fd, LOCK_EX);
        } while (r != 0 && errno == EINTR);
        // Without locks (some network file systems) a save still works alone.
        // With the lock, the file must still be the one under the name: the
        // game that held the lock before may have renamed it away meanwhile.
        struct stat have, named;
        if (fstat(fd, &have) == 0 && lstat(fresh, &named) == 0 && have.st_dev == named.st_dev &&
            have.st_ino == named.st_ino)
            return fd;
        close(fd);
    }
    errno = EBUSY;
    return -1;
}

// The save by rename: false with errno set when the old file is still the
// table on disk.
bool SaveByRename(const SavePaths& paths) {
    const int fd = OpenNewTableFile(paths.fresh);
    if (fd < 0) return false;
    FILE* file = fdopen(fd, "wb");
    if (file == nullptr) {
        const int why = errno;
        unlink(paths.fresh);
        close(fd);
        errno = why;
        return false;
    }
    // The new file takes the old one's owner and permissions, so that a game
    // once run by the superuser does not take the table from its player.
    struct stat old;
    if (stat(paths.table, &old) == 0) {
        if (fchown(fd, old.st_uid, old.st_gid) != 0) {
            // Only the superuser may give a file away: then it stays ours.
        }
        fchmod(fd, old.st_mode & 07777);
    }
    bool ok = ftruncate(fd, 0) == 0;
    if (ok) {
        fwrite_chiffre(TableBytes(), kHighScoreBytes, file, kHighScoreKey);
        ok = std::fflush(file) == 0 && !std::ferror(file) && fsync(fd) == 0 &&
             std::rename(paths.fresh, paths.table) == 0;
    }
    const int why = errno;
    if (!ok) unlink(paths.fresh);  // still under the lock: it is ours
    std::fclose(file);
    if (!ok) errno = why != 0 ? why : EIO;
    // The directory is not synced: a rename lost in a crash leaves the old
    // table, whole, and the game does not wait on the disk any longer.
    return ok;
}

// A directory that takes no new file can still hold a table file that may
// be written. The new table then goes over the old one in place, as a single
// write of all its bytes, which a killed program cannot cut in two.
bool SaveInPlace(const SavePaths& paths) {
    const int fd = open(paths.table, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    FILE* file = fdopen(fd, "wb");
    if (file == nullptr) {
        const int why = errno;
        close(fd);
        errno = why;
        return false;
    }
    char buffer[2 * kHighScoreBytes];
    setvbuf(file, buffer, _IOFBF, sizeof buffer);
    fwrite_chiffre(TableBytes(), kHighScoreBytes, file, kHighScoreKey);
    bool ok = std::fflush(file) == 0 && !std::ferror(file) && ftruncate(fd, kHighScoreBytes) == 0 &&
              fsync(fd) == 0;
    const int why = errno;
    std::fclose(file);
    if (!ok) errno = why != 0 ? why : EIO;
    return ok;
}

}  // namespace

void fread_chiffre(uint8_t* dest, int32_t count, FILE* file, const char* key) {
    const uint16_t n = mstrlen(key);
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t byte = static_cast<uint8_t>(std::fgetc(file));  // EOF gives FFh
        dest[i] = n == 0 ? byte : static_cast<uint8_t>(byte ^ static_cast<uint8_t>(key[i % n]));
    }
}

void fwrite_chiffre(const uint8_t* src, int32_t count, FILE* file, const char* key) {
    const uint16_t n = mstrlen(key);
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t byte =
            n == 0 ? src[i] : static_cast<uint8_t>(src[i] ^ static_cast<uint8_t>(key[i % n]));
        std::fputc(byte, file);
    }
}

void LoadHighScore() {
    FILE* file = std::fopen(kHighScoreFile, "r+b");
    if (file == nullptr) {
        highscor_load_error = errno;
        return;
    }
    if (!GrantsWriting(fileno(file))) {
        std::fclose(file);
        highscor_load_error = EACCES;
        return;
    }
    fread_chiffre(TableBytes(), kHighScoreBytes, file, kHighScoreKey);
    std::fclose(file);
    highscor_load = 1;
}

void SaveHighScore() {
    if (highscor_load != 1) return;
    // The new table is written beside the old one and renamed over it, so
    // that a full disk or a crash in the middle leaves the old table whole.
    SavePaths paths;
    FindSavePaths(&paths);
    errno = 0;
    if (SaveByRename(paths)) {
        highscor_save_error = 0;
        return;
    }
    const int why = errno;
    if ((why == EACCES || why == EPERM) && SaveInPlace(paths)) {
        highscor_save_error = 0;
        return;
    }
    highscor_save_error = why != 0 ? why : EIO;
}

int16_t HighScorePlace(int32_t punkte, int16_t levelnr) {
    int16_t p = -1;
    for (int16_t i = kHighScoreEntries - 1; i >= 0; --i) {
        const Highscoretile_tag& e = HighScore[i];
        if (e.Punkte < punkte || (e.Punkte == punkte && e.LevelNr < levelnr)) p = i;
    }
    return p;
}

void ShowHighScore(uint8_t proof) {
    if (highscor_load == 0) return;
    if (proof == 1) {
        const int16_t p = HighScorePlace(Player.Punkte, Player.LevelNummer);
        if (p >= 0) EnterResult(p);
    }
    DrawTable(-1);
    WaitKey();
}

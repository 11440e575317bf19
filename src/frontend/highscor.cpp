// The high-score table and its scrambled file.
#include "frontend/highscor.h"

#include <bit>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "frontend/settings.h"
#include "game/records.h"
#include "platform/pc.h"
#include "platform/screen.h"
#include "platform/text.h"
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
int16_t highscor_new = -1;
void (*highscor_save_hook)(int16_t phase) = nullptr;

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
    CenterTextX_noAttr(pc_text("HIGHsCore"), 2);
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
    pc_screen(kScreenEntry);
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
    highscor_new = p;
    SaveHighScore();
}

// A file that grants nobody write access is what a read-only attribute was:
// the table cannot be kept in it, whoever runs the game.
bool GrantsWriting(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
           (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
}

// Where a save writes: the table file and the directory the new table is
// written in before it replaces the old one. When HIGHSCOR.DAT is a link (to
// a table shared by several game directories, say), both lie where it
// points, and the link stays; every game sharing the table then locks and
// replaces the same file.
struct SavePaths {
    char table[PATH_MAX];
    char dir[PATH_MAX];
    const char* base;  // the table's own name, inside dir
};

void FindSavePaths(SavePaths* p) {
    struct stat st;
    if (!(lstat(kHighScoreFile, &st) == 0 && S_ISLNK(st.st_mode) &&
          realpath(kHighScoreFile, p->table) != nullptr))
        std::snprintf(p->table, sizeof p->table, "%s", kHighScoreFile);
    const char* slash = std::strrchr(p->table, '/');
    if (slash == nullptr) {
        std::snprintf(p->dir, sizeof p->dir, ".");
        p->base = p->table;
    } else {
        std::snprintf(p->dir, sizeof p->dir, "%.*s", static_cast<int>(slash - p->table) + 1,
                      p->table);
        p->base = slash + 1;
    }
}

// How long a save waits for another program that holds the table's lock,
// and how long the start-up's reading does before it reads all the same,
// on the PC's clock, in steps of kLockStepMs.
constexpr int kLockWaitMs = 5000;
constexpr int kLoadLockWaitMs = 500;
constexpr int kLockStepMs = 10;

// Opens the table and takes its lock: shared for reading it, exclusive for a
// save. A save that replaces the file renames a new one over it, so the lock
// counts only while the name still leads to the file that was locked; else
// it is taken again on the new file. -1 with errno set: ENOENT when there is
// no table, EWOULDBLOCK when another program kept it locked for too long.
int LockTable(const char* table, int how, int wait_ms) {
    for (int waited = 0;;) {
        const int fd = open(table, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return -1;
        struct stat st;
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return fd;  // the caller says why
        int r;
        while ((r = flock(fd, how | LOCK_NB)) != 0 && errno == EWOULDBLOCK && waited < wait_ms) {
            bios_wait_us(kLockStepMs * 1000);
            waited += kLockStepMs;
        }
        if (r != 0 && errno == EWOULDBLOCK) {
            close(fd);
            errno = EWOULDBLOCK;
            return -1;
        }
        // Without locks (some network file systems) the table still works,
        // as it did for one game alone.
        struct stat named;
        if (r != 0 ||
            (stat(table, &named) == 0 && named.st_dev == st.st_dev && named.st_ino == st.st_ino))
            return fd;
        close(fd);
    }
}

// The table as the file holds it now, read through `fd`: a file of 0 bytes
// is an empty table; a shorter one reads FFh past its end, as at start-up.
void ReadTable(int fd, Highscoretile_tag table[kHighScoreEntries]) {
    uint8_t* bytes = reinterpret_cast<uint8_t*>(table);
    struct stat st;
    if (fstat(fd, &st) == 0 && st.st_size == 0) {
        std::memset(bytes, 0, kHighScoreBytes);
        return;
    }
    uint8_t raw[kHighScoreBytes];
    std::memset(raw, 0xFF, sizeof raw);
    size_t got = 0;
    while (got < sizeof raw) {
        const ssize_t n = pread(fd, raw + got, sizeof raw - got, static_cast<off_t>(got));
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    const size_t n = std::strlen(kHighScoreKey);
    for (size_t i = 0; i < sizeof raw; ++i)
        bytes[i] = static_cast<uint8_t>(raw[i] ^ static_cast<uint8_t>(kHighScoreKey[i % n]));
}

// Leftovers of saves that were killed half-way, beside the table: the old
// fixed name and the unique names. Only called under the table's lock,
// while no other game can be writing one. A directory or a FIFO of such a
// name is not ours and stays.
void RemoveLeftovers(const SavePaths& paths) {
    char prefix[PATH_MAX + 8];
    std::snprintf(prefix, sizeof prefix, "%s.tmp", paths.base);
    const size_t plen = std::strlen(prefix);
    DIR* dir = opendir(paths.dir);
    if (dir == nullptr) return;
    const int dfd = dirfd(dir);
    while (const dirent* d = readdir(dir)) {
        const size_t len = std::strlen(d->d_name);
        if (std::strncmp(d->d_name, prefix, plen) != 0) continue;
        if (len != plen && !(len == plen + 7 && d->d_name[plen] == '.')) continue;
        struct stat st;
        if (fstatat(dfd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)))
            unlinkat(dfd, d->d_name, 0);
    }
    closedir(dir);
}

// The save by rename: a new file of a unique name, created exclusively
// beside the table (so nothing at that name can block or redirect it),
// renamed over the table once it is complete. False with errno set when the
// old file is still the table on disk.
bool SaveByRename(const SavePaths& paths, const struct stat& old) {
    char fresh[PATH_MAX + 16];
    std::snprintf(fresh, sizeof fresh, "%s%s.tmp.XXXXXX",
                  std::strcmp(paths.dir, ".") ? paths.dir : "", paths.base);
    const int fd = mkostemp(fresh, O_CLOEXEC);
    if (fd < 0) return false;
    FILE* file = fdopen(fd, "wb");
    if (file == nullptr) {
        const int why = errno;
        unlink(fresh);
        close(fd);
        errno = why;
        return false;
    }
    // The new file takes the old one's owner and permissions, so that a game
    // once run by the superuser does not take the table from its player.
    if (fchown(fd, old.st_uid, old.st_gid) != 0) {
        // Only the superuser may give a file away: then it stays ours.
    }
    fchmod(fd, old.st_mode & 07777);
    errno = 0;
    fwrite_chiffre(TableBytes(), kHighScoreBytes, file, kHighScoreKey);
    bool ok = std::fflush(file) == 0 && !std::ferror(file) && fsync(fd) == 0 &&
              std::rename(fresh, paths.table) == 0;
    const int why = errno;
    if (!ok) unlink(fresh);  // still under the lock: it is ours
    std::fclose(file);
    if (!ok) errno = why != 0 ? why : EIO;
    // The directory is not synced: a rename lost in a crash leaves the old
    // table, whole, and the game does not wait on the disk any longer.
    return ok;
}

// The new table over the old one in place, as a single write of all its
// bytes, which a killed program cannot cut in two: for a directory that
// takes no new file, and for a table with more than one name (a hard link),
// which a rename would split in two. When the write fails (a table of
// fewer bytes than 256 on a full disk, say), the old bytes go back.
bool SaveInPlace(const SavePaths& paths) {
    const int fd = open(paths.table, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    uint8_t old[kHighScoreBytes];
    struct stat st;
    ssize_t old_len = fstat(fd, &st) == 0 ? pread(fd, old, sizeof old, 0) : -1;
    if (old_len < 0) {
        const int why = errno;
        close(fd);
        errno = why;
        return false;
    }
    uint8_t raw[kHighScoreBytes];
    const uint8_t* bytes = TableBytes();
    const size_t n = std::strlen(kHighScoreKey);
    for (size_t i = 0; i < sizeof raw; ++i)
        raw[i] = static_cast<uint8_t>(bytes[i] ^ static_cast<uint8_t>(kHighScoreKey[i % n]));
    errno = 0;
    const bool ok = pwrite(fd, raw, sizeof raw, 0) == static_cast<ssize_t>(sizeof raw) &&
                    ftruncate(fd, kHighScoreBytes) == 0 && fsync(fd) == 0;
    const int why = errno;
    if (!ok && pwrite(fd, old, static_cast<size_t>(old_len), 0) == old_len &&
        st.st_size <= static_cast<off_t>(kHighScoreBytes)) {
        [[maybe_unused]] const int r = ftruncate(fd, st.st_size);
    }
    close(fd);
    if (!ok) errno = why != 0 ? why : EIO;
    return ok;
}

// Whether a save by rename failed for want of a new file (no room, no free
// inode, no right to add a file to the directory): the table's own file
// may still take the new bytes.
bool NoNewFile(int error) {
    return error == ENOSPC || error == EDQUOT || error == EACCES || error == EPERM ||
           error == EROFS;
}

// The place a result takes in `table` by the table's rule, or -1.
int16_t PlaceIn(const Highscoretile_tag table[kHighScoreEntries], int32_t punkte, int16_t levelnr) {
    int16_t p = -1;
    for (int16_t i = kHighScoreEntries - 1; i >= 0; --i) {
        const Highscoretile_tag& e = table[i];
        if (e.Punkte < punkte || (e.Punkte == punkte && e.LevelNr < levelnr)) p = i;
    }
    return p;
}

// Puts the entry just typed into the table as the file holds it now (another
// game may have saved since this one started), by the same rule as the
// first placing. HighScore becomes that table. False when the entry has no
// place in it any more: then there is nothing to write.
bool MergeNewEntry(int fd) {
    const Highscoretile_tag entry = HighScore[highscor_new];
    Highscoretile_tag table[kHighScoreEntries];
    ReadTable(fd, table);
    const int16_t p = PlaceIn(table, entry.Punkte, entry.LevelNr);
    if (p >= 0) {
        for (int16_t i = kHighScoreEntries - 1; i > p; --i) table[i] = table[i - 1];
        table[p] = entry;
    }
    std::memcpy(HighScore, table, sizeof table);
    return p >= 0;
}

// The save under the table's lock; false with errno set when nothing was
// written.
bool SaveLocked(const SavePaths& paths) {
    const int lock = LockTable(paths.table, LOCK_EX, kLockWaitMs);
    if (lock < 0) return false;
    struct stat st;
    bool ok = fstat(lock, &st) == 0;
    // A table made read-only (or replaced by something that is no file)
    // since start-up is not written, as one that cannot be opened for
    // writing is not.
    if (ok && !S_ISREG(st.st_mode)) {
        ok = false;
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    } else if (ok && (!GrantsWriting(lock) || access(paths.table, W_OK) != 0)) {
        ok = false;
        errno = EACCES;
    }
    if (ok) {
        RemoveLeftovers(paths);
        const bool changed = highscor_new < 0 || MergeNewEntry(lock);
        if (changed) {
            errno = 0;
            if (st.st_nlink > 1) {
                ok = SaveInPlace(paths);
            } else {
                ok = SaveByRename(paths, st);
                if (!ok && NoNewFile(errno)) ok = SaveInPlace(paths);
            }
        }
    }
    const int why = errno;
    close(lock);
    errno = why;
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
    // Under the shared lock no other game's save is half-way through an
    // in-place write. A lock that is not granted in time is read past.
    SavePaths paths;
    FindSavePaths(&paths);
    const int lock = LockTable(paths.table, LOCK_SH, kLoadLockWaitMs);
    struct stat st;
    if (fstat(fileno(file), &st) == 0 && st.st_size == 0) {
        // A file of no bytes, as `touch` makes it, is an empty table.
        std::memset(TableBytes(), 0, kHighScoreBytes);
    } else {
        fread_chiffre(TableBytes(), kHighScoreBytes, file, kHighScoreKey);
    }
    if (lock >= 0) close(lock);
    std::fclose(file);
    highscor_load = 1;
}

void (*highscore_saved_hook)(const Highscoretile_tag* entry) = nullptr;

void SaveHighScore() {
    if (highscor_load != 1) return;
    if (highscor_save_hook) highscor_save_hook(0);
    SavePaths paths;
    FindSavePaths(&paths);
    Highscoretile_tag entry{};
    const bool with_entry = highscor_new >= 0;
    if (with_entry) entry = HighScore[highscor_new];
    errno = 0;
    const bool ok = SaveLocked(paths);
    highscor_save_error = ok ? 0 : errno != 0 ? errno : EIO;
    highscor_new = -1;
    if (highscor_save_hook) highscor_save_hook(1);
    if (highscore_saved_hook) highscore_saved_hook(ok && with_entry ? &entry : nullptr);
}

int16_t HighScorePlace(int32_t punkte, int16_t levelnr) {
    return PlaceIn(HighScore, punkte, levelnr);
}

void ShowHighScore(uint8_t proof) {
    if (highscor_load == 0) return;
    if (proof == 1) {
        const int16_t p = HighScorePlace(Player.Punkte, Player.LevelNummer);
        if (p >= 0) EnterResult(p);
    }
    DrawTable(-1);
    pc_screen(kScreenAnyKey);
    WaitKey();
}

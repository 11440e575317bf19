/*
 * Turns the game's globals into the hash, result and frame length that recording and playback must
 * agree on, and reads and writes whole files. The order and width of the hashed fields are part of
 * a replay's meaning: change either and stored checkpoints no longer match.
 */
#include "replay/state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "game/records.h"

namespace replay {
namespace {

// Values go in by shifts, low byte first, so the hash does not depend on the host's byte order or
// on struct padding: u16(0x0102) feeds 0x02, then 0x01.
struct Fnv {
    uint32_t h = 2166136261u;
    void byte(uint8_t b) { h = (h ^ b) * 16777619u; }
    void u16(uint16_t v) {
        byte(uint8_t(v));
        byte(uint8_t(v >> 8));
    }
    void u32(uint32_t v) {
        u16(uint16_t(v));
        u16(uint16_t(v >> 16));
    }
};

}  // namespace

uint32_t state_hash() {
    Fnv f;
    // The clamp keeps the loop inside Teile, while the raw Length is hashed: -1 visits no parts
    // but still goes in as 0xFFFF.
    const int16_t length = Wurm.Length < 0               ? 0
                           : Wurm.Length > kMaxWurmTeile ? kMaxWurmTeile
                                                         : Wurm.Length;
    f.u16(uint16_t(Wurm.Length));
    for (int i = 0; i < length; ++i) {
        f.byte(uint8_t(Wurm.Teile[i].x));
        f.byte(uint8_t(Wurm.Teile[i].y));
        f.byte(Wurm.Teile[i].p);
    }
    f.byte(Wurm.Richtung);
    f.u16(uint16_t(Wurm.Lengthen));
    f.byte(Env.Num2Get.nr);
    f.byte(uint8_t(Env.Num2Get.x));
    f.byte(uint8_t(Env.Num2Get.y));
    f.u16(uint16_t(Env.Actual_Bonus_Points));
    f.u16(uint16_t(Env.speed));
    f.byte(Env.turbo_activ);
    f.u32(uint32_t(Player.Punkte));
    f.u16(uint16_t(Player.LevelNummer));
    f.u16(uint16_t(Player.Leben));
    return f.h;
}

Result current_result(uint32_t frames, uint32_t game_units) {
    return Result{Player.Punkte, Player.LevelNummer, Player.Leben, frames, game_units};
}

uint32_t frame_units() {
    // A negative speed must not reach the cast, where -1 would become 4294967295.
    return Env.speed > 0 ? uint32_t(Env.speed) : 0;
}

std::string level_file_name(int nr) {
    char name[16];
    std::snprintf(name, sizeof name, "LEVEL%03d.LVL", nr);
    return name;
}

bool read_file(const std::string& path, std::vector<uint8_t>* out, size_t limit) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    out->clear();
    uint8_t buf[4096];
    bool ok = true;
    for (;;) {
        const size_t n = std::fread(buf, 1, sizeof buf, f);
        // Tested before the append, so out never exceeds limit. With limit 5000, a file of 5001
        // bytes fails on its second read (4096 + 905) and out keeps the first 4096.
        if (out->size() + n > limit) {
            ok = false;
            break;
        }
        out->insert(out->end(), buf, buf + n);
        if (n < sizeof buf) {
            ok = !std::ferror(f);
            break;
        }
    }
    std::fclose(f);
    return ok;
}

bool write_file_atomically(const std::string& path, const std::vector<uint8_t>& bytes,
                           std::string* why) {
    std::string tmp = path + ".XXXXXX";
    const int fd = mkstemp(tmp.data());
    if (fd < 0) {
        *why = std::strerror(errno);
        return false;
    }
    size_t done = 0;
    errno = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    int err = done == bytes.size() ? 0 : (errno ? errno : EIO);
    // mkstemp makes the file with mode 0600, hence the fchmod. close can report a late write
    // error, so it is checked before the rename.
    if (!err && fchmod(fd, 0644) != 0) err = errno;
    if (close(fd) != 0 && !err) err = errno;
    if (!err && std::rename(tmp.c_str(), path.c_str()) != 0) err = errno;
    if (err) {
        unlink(tmp.c_str());
        *why = std::strerror(err);
        return false;
    }
    return true;
}

}  // namespace replay

/*
 * Turns a Replay into the bytes of a .tsr file and back. encode writes a 96-byte header, the level
 * hashes, the packed keys, the checkpoints and a CRC-32 over all of it, with numbers low byte
 * first. decode checks the header's counts against the bounds and the file's size, then the
 * checksum, and only then reads the body. The two sides share their offsets and the key packing,
 * so a change to one needs the same change to the other.
 */
#include "replay/format.h"

#include <cstring>

namespace replay {
namespace {

constexpr uint8_t kMagic[8] = {0x89, 'T', 'S', 'R', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr size_t kHeaderBytes = 96;
constexpr size_t kCrcBytes = 4;

// The keys' common words, each a 4-bit code in the key's first byte; code
// 15 says the word follows whole.
constexpr uint16_t kCommonKeys[15] = {
    0x4800, 0x5000, 0x4B00, 0x4D00,  // cursor up, down, left, right
    0x3920,                          // Space
    0x1E61, 0x1E41, 0x1970, 0x1950,  // a A p P
    0x011B, 0x3B00,                  // Esc, F1
    0x246A, 0x244A, 0x316E, 0x314E,  // j J n N
};
constexpr uint8_t kRawKey = 15;
// Differences of 0 to 6 frames fit the key byte's low three bits; 7 there means that the rest, the
// difference less 7, follows in further bytes.
constexpr uint8_t kLongDelta = 7;

// CRC-32 with the reflected polynomial, started from all ones and inverted at the end, as zlib
// computes it. The table is built on the first call and kept.
uint32_t crc32(const uint8_t* p, size_t n) {
    static const auto table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) c = table[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// The put and get helpers shift bytes instead of copying integers, so the file is the same
// whatever the machine's byte order. They check no bounds: the caller makes sure that the bytes
// exist.
void put16(std::vector<uint8_t>& v, size_t at, uint16_t x) {
    v[at] = uint8_t(x);
    v[at + 1] = uint8_t(x >> 8);
}
void put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i) v[at + i] = uint8_t(x >> (8 * i));
}
void put64(std::vector<uint8_t>& v, size_t at, uint64_t x) {
    for (int i = 0; i < 8; ++i) v[at + i] = uint8_t(x >> (8 * i));
}
uint16_t get16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}
uint32_t get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint64_t get64(const uint8_t* p) {
    return uint64_t(get32(p)) | uint64_t(get32(p + 4)) << 32;
}

int common_code(uint16_t word) {
    for (int i = 0; i < 15; ++i)
        if (kCommonKeys[i] == word) return i;
    return -1;
}

// Packs each key into one byte, more when needed: bit 7 is the own flag, bits 3 to 6 the word's
// code, bits 0 to 2 the frames since the previous key. A frame's own cursor-up key (code 0) three
// frames on becomes 0x83; a box's 'a' (code 5) ten frames on becomes 0x2F 0x03.
void encode_keys(const std::vector<Key>& keys, std::vector<uint8_t>* out) {
    uint32_t frame = 0;
    for (const Key& k : keys) {
        // Keys have to be in frame order. The subtraction is unsigned, so a key earlier than the
        // one before it would wrap to a huge difference, which decode_keys refuses as past the
        // last frame.
        const uint32_t delta = k.frame - frame;
        frame = k.frame;
        const int code = common_code(k.word);
        const uint8_t c = code < 0 ? kRawKey : uint8_t(code);
        const uint8_t d = delta < kLongDelta ? uint8_t(delta) : kLongDelta;
        out->push_back(uint8_t((k.own ? 0x80 : 0) | c << 3 | d));
        // Seven bits a byte, lowest first, the top bit set while more follow. A difference of 207
        // leaves 200, written 0xC8 0x01; a difference of exactly 7 still writes one byte, 0.
        if (d == kLongDelta)
            for (uint32_t v = delta - kLongDelta;; v >>= 7) {
                out->push_back(uint8_t((v & 0x7F) | (v >= 0x80 ? 0x80 : 0)));
                if (v < 0x80) break;
            }
        if (c == kRawKey) {
            out->push_back(uint8_t(k.word));
            out->push_back(uint8_t(k.word >> 8));
        }
    }
}

bool fail(std::string* why, const std::string& text) {
    if (why) *why = text;
    return false;
}

// The keys' bytes, checked as they are read: every key within the game's
// frames, a frame's own key first in its frame, no key word 0.
bool decode_keys(const uint8_t* p, size_t n, uint32_t count, uint32_t frames,
                 std::vector<Key>* keys, std::string* why) {
    keys->clear();
    keys->reserve(count);
    size_t at = 0;
    uint32_t frame = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (at >= n) return fail(why, "damaged: the keys end early");
        const uint8_t t = p[at++];
        uint64_t delta = t & 7;
        if (delta == kLongDelta) {
            uint64_t v = 0;
            for (int shift = 0;; shift += 7) {
                if (at >= n) return fail(why, "damaged: the keys end early");
                // Five groups, at shifts 0 to 28, cover any 32-bit difference. Stopping a sixth
                // also keeps the shift below the width of v, however long the run of continuation
                // bits.
                if (shift > 28) return fail(why, "damaged: a key's frame is out of bounds");
                const uint8_t b = p[at++];
                v |= uint64_t(b & 0x7F) << shift;
                if (!(b & 0x80)) break;
            }
            delta += v;
        }
        Key k;
        k.own = (t & 0x80) != 0;
        const uint8_t c = (t >> 3) & 15;
        if (c == kRawKey) {
            if (at + 2 > n) return fail(why, "damaged: the keys end early");
            k.word = get16(p + at);
            at += 2;
        } else {
            k.word = kCommonKeys[c];
        }
        // delta is 64 bits wide, so the sum cannot wrap round to a frame that looks valid, and the
        // cast to 32 bits below loses nothing.
        if (frame + delta > frames)
            return fail(why, "key " + std::to_string(i + 1) + " lies after the game's last frame");
        k.frame = uint32_t(frame + delta);
        if (k.word == 0)
            return fail(why, "key " + std::to_string(i + 1) + " (frame " + std::to_string(k.frame) +
                                 ") is no key: its word is 0");
        // A difference of 0 after the first key means that another key came earlier in the same
        // frame. A first key with difference 0 lies in frame 0, which the other test catches.
        if (k.own && (k.frame == 0 || (i > 0 && delta == 0)))
            return fail(why, "key " + std::to_string(i + 1) + " cannot arrive: a frame's own key " +
                                 "in frame " + std::to_string(k.frame) +
                                 (k.frame == 0 ? ", before the first frame" : ", after others"));
        frame = k.frame;
        keys->push_back(k);
    }
    if (at != n) return fail(why, "damaged: bytes left after the last key");
    return true;
}

}  // namespace

Sha256 level_set_hash(const std::vector<Sha256>& levels) {
    Sha256Hasher h;
    for (const Sha256& l : levels) h.update(l.data(), l.size());
    return h.finish();
}

// Checks none of the bounds: the caller passes a replay with 1 to kMaxLevels levels and a
// checkpoint count that fits its frames, or decode will refuse the result.
std::vector<uint8_t> encode(const Replay& r) {
    // The keys are packed first because their length in bytes goes into the header.
    std::vector<uint8_t> keys;
    encode_keys(r.keys, &keys);
    // The zero fill matters: byte 15 and bytes 92 to 95 are not set below, and decode insists that
    // they are 0.
    std::vector<uint8_t> v(kHeaderBytes, 0);
    std::memcpy(v.data(), kMagic, 8);
    put16(v, 8, kFormatVersion);
    put16(v, 10, r.rules);
    v[12] = uint8_t((r.cheat ? 1 : 0) | (r.music ? 2 : 0));
    v[13] = uint8_t(r.mode);
    v[14] = uint8_t(r.host);
    put32(v, 16, r.seed);
    put32(v, 20, r.recorded.frames);
    put32(v, 24, r.recorded.game_units);
    put32(v, 28, uint32_t(r.recorded.score));
    put16(v, 32, uint16_t(r.recorded.level));
    put16(v, 34, uint16_t(r.recorded.lives));
    put64(v, 36, uint64_t(r.recorded_at));
    put16(v, 44, uint16_t(r.levels.size()));
    put16(v, 46, kCheckpointInterval);
    put32(v, 48, uint32_t(r.keys.size()));
    put32(v, 52, uint32_t(keys.size()));
    put32(v, 56, uint32_t(r.checkpoints.size()));
    const Sha256 set = level_set_hash(r.levels);
    std::memcpy(v.data() + 60, set.data(), 32);
    for (const Sha256& l : r.levels) v.insert(v.end(), l.begin(), l.end());
    v.insert(v.end(), keys.begin(), keys.end());
    for (uint32_t c : r.checkpoints)
        for (int i = 0; i < 4; ++i) v.push_back(uint8_t(c >> (8 * i)));
    const uint32_t crc = crc32(v.data(), v.size());
    for (int i = 0; i < 4; ++i) v.push_back(uint8_t(crc >> (8 * i)));
    return v;
}

// Fills *out only when every check has passed; on failure it stays as it was and why, if not null,
// gets the reason. Later steps rely on the earlier checks, so their order matters.
bool decode(const uint8_t* p, size_t size, Replay* out, std::string* why) {
    if (size < 8 || std::memcmp(p, kMagic, 8) != 0)
        return fail(why, "not a replay (no .tsr magic)");
    if (size > kMaxFileBytes)
        return fail(why, "damaged: " + std::to_string(size) + " bytes, more than any replay (" +
                             std::to_string(kMaxFileBytes) + ")");
    if (size < kHeaderBytes + kCrcBytes) return fail(why, "truncated: the header is not whole");
    const uint16_t version = get16(p + 8);
    if (version != kFormatVersion)
        return fail(why, "format version " + std::to_string(version) + ", this program reads " +
                             std::to_string(kFormatVersion));
    Replay r;
    r.rules = get16(p + 10);
    const uint8_t flags = p[12];
    r.cheat = flags & 1;
    r.music = flags & 2;
    if (flags & ~3u) return fail(why, "damaged: unknown flags");
    // Tested before the casts, so that Mode and Host hold only named values.
    if (p[13] > 2 || p[14] > 3 || p[15] != 0)
        return fail(why, "damaged: unknown time mode or host");
    r.mode = Mode(p[13]);
    r.host = Host(p[14]);
    r.seed = get32(p + 16);
    r.recorded.frames = get32(p + 20);
    r.recorded.game_units = get32(p + 24);
    r.recorded.score = int32_t(get32(p + 28));
    r.recorded.level = int16_t(get16(p + 32));
    r.recorded.lives = int16_t(get16(p + 34));
    r.recorded_at = int64_t(get64(p + 36));
    const uint16_t nlevels = get16(p + 44);
    const uint16_t interval = get16(p + 46);
    const uint32_t nkeys = get32(p + 48);
    const uint32_t keybytes = get32(p + 52);
    const uint32_t nchecks = get32(p + 56);
    for (size_t i = 92; i < kHeaderBytes; ++i)
        if (p[i] != 0) return fail(why, "damaged: the header's reserved bytes are not 0");
    if (interval != kCheckpointInterval) return fail(why, "damaged: checkpoint interval");
    if (nlevels == 0 || nlevels > kMaxLevels)
        return fail(why, "damaged: " + std::to_string(nlevels) + " levels (1 to " +
                             std::to_string(kMaxLevels) + ")");
    if (r.recorded.frames > kMaxFrames)
        return fail(why, "the game runs past the bound of " + std::to_string(kMaxFrames) +
                             " frames (" + std::to_string(r.recorded.frames) + ")");
    if (r.recorded.game_units > kMaxGameUnits)
        return fail(why, "the game runs past the bound of 48 hours of game time");
    if (nkeys > kMaxKeys) return fail(why, "damaged: more keys than the bound");
    // One checkpoint for each full 256 frames and one for the end: 600 frames give 600 / 256 + 1 =
    // 3, and exactly 256 frames give 2. Playback indexes the list on the strength of this.
    if (nchecks != r.recorded.frames / kCheckpointInterval + 1)
        return fail(why, "damaged: " + std::to_string(nchecks) + " checkpoints for " +
                             std::to_string(r.recorded.frames) + " frames");
    // Summed in 64 bits, since keybytes may be any 32-bit value. With one level, 10 key bytes and
    // one checkpoint the body is 32 + 10 + 4 = 46 bytes and the file 96 + 46 + 4 = 146. Once the
    // size matches exactly, the reads below stay inside the buffer.
    const uint64_t body = uint64_t(nlevels) * 32 + keybytes + uint64_t(nchecks) * 4;
    if (kHeaderBytes + body + kCrcBytes > size) return fail(why, "truncated: the file ends early");
    if (kHeaderBytes + body + kCrcBytes < size) return fail(why, "damaged: bytes after the end");
    const size_t crc_at = size - kCrcBytes;
    if (crc32(p, crc_at) != get32(p + crc_at)) return fail(why, "damaged: the checksum is wrong");

    const uint8_t* q = p + kHeaderBytes;
    r.levels.resize(nlevels);
    for (uint16_t i = 0; i < nlevels; ++i, q += 32) std::memcpy(r.levels[i].data(), q, 32);
    Sha256 set;
    std::memcpy(set.data(), p + 60, 32);
    if (set != level_set_hash(r.levels)) return fail(why, "damaged: the level set's hash is wrong");
    if (!decode_keys(q, keybytes, nkeys, r.recorded.frames, &r.keys, why)) return false;
    q += keybytes;
    r.checkpoints.resize(nchecks);
    for (uint32_t i = 0; i < nchecks; ++i, q += 4) r.checkpoints[i] = get32(q);
    *out = std::move(r);
    return true;
}

const char* host_name(Host h) {
    switch (h) {
        case Host::None:
            return "none";
        case Host::Terminal:
            return "terminal";
        case Host::Window:
            return "window";
        case Host::Page:
            return "page";
    }
    return "?";
}

const char* mode_name(Mode m) {
    switch (m) {
        case Mode::Virtual:
            return "virtual time";
        case Mode::Real:
            return "real time";
        case Mode::SingleThread:
            return "single-threaded real time";
    }
    return "?";
}

// 6400 units are 1 second with the music and 6400 * 256 / 1193182, about 1.37 seconds, without it.
double game_seconds(uint32_t units, bool music) {
    // A clock unit is 1/256 of a day-count step: 65536 timer input clocks a
    // step without the music, 1/25 s with it.
    return music ? double(units) / (256.0 * 25.0) : double(units) * 256.0 / 1193182.0;
}

}  // namespace replay

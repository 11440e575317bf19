/*
 * Assembles a MOD module in memory, saves it under a per-process temporary directory, and returns
 * the music globals to their start values. The chained ModBuilder setters only record instruments,
 * patterns and the order list; bytes() then lays them out as a 1084-byte header, the patterns, the
 * sample data and the trailer. Header lengths come from recorded fields, so a test can make them
 * disagree with the data that follows.
 */
#include "support/mod_builder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include <unistd.h>

#include "music/snd_mod.h"
#include "music/sound440.h"

namespace modtest {

namespace {
void put_be16(std::vector<uint8_t>& v, size_t at, uint16_t x) {
    v[at] = x >> 8;
    v[at + 1] = x & 0xFF;
}
}  // namespace

// Lengths are kept in 16-bit words, so an odd byte count is rounded up and padded with a zero: 3
// bytes become 2 words, 4 bytes. The number n must be 1..31, as it indexes inst_ directly.
ModBuilder& ModBuilder::sample(int n, std::vector<int8_t> data, uint8_t volume, uint16_t loop_start,
                               uint16_t loop_length) {
    Inst& in = inst_[n - 1];
    in.words = static_cast<uint16_t>((data.size() + 1) / 2);
    data.resize(in.words * 2u);
    in.data = std::move(data);
    in.volume = volume;
    in.loop_start = loop_start;
    in.loop_length = loop_length;
    return *this;
}

ModBuilder& ModBuilder::sample_header(int n, uint16_t words, uint8_t volume, uint16_t loop_start,
                                      uint16_t loop_length) {
    Inst& in = inst_[n - 1];
    in.words = words;
    in.volume = volume;
    in.loop_start = loop_start;
    in.loop_length = loop_length;
    // With no data kept, bytes() writes the promised length in the header but no sample bytes for
    // this instrument.
    in.data.clear();
    return *this;
}

ModBuilder& ModBuilder::patterns(int count) {
    // 64 rows of 4 channels at 4 bytes a cell make 1024. Growing keeps the cells already set; a
    // smaller count drops the last patterns.
    patterns_.resize(count, std::vector<uint8_t>(1024, 0));
    return *this;
}

ModBuilder& ModBuilder::order(std::vector<uint8_t> positions) {
    order_ = std::move(positions);
    return *this;
}

ModBuilder& ModBuilder::song_length(uint8_t length) {
    song_length_ = length;
    return *this;
}

ModBuilder& ModBuilder::signature(const char sig[4]) {
    std::memcpy(signature_, sig, 4);
    return *this;
}

ModBuilder& ModBuilder::cell(int pattern, int row, int channel, Cell c) {
    if (pattern >= static_cast<int>(patterns_.size())) patterns(pattern + 1);
    // A row takes 16 bytes, so row 2, channel 3 starts at 2 * 16 + 3 * 4 = 44.
    encode_cell(&patterns_[pattern][row * 16 + channel * 4], c);
    return *this;
}

ModBuilder& ModBuilder::trailer(size_t bytes) {
    trailer_ = bytes;
    return *this;
}

std::vector<uint8_t> ModBuilder::bytes() const {
    // 20 bytes of title, 31 instrument headers of 30, length and restart bytes, 128 order entries
    // and a 4-byte signature: 1084.
    std::vector<uint8_t> v(1084, 0);
    std::memcpy(&v[0], "test song", 9);
    for (int i = 0; i < 31; ++i) {
        const size_t at = 20 + 30 * i;
        std::snprintf(reinterpret_cast<char*>(&v[at]), 22, "inst %d", i + 1);
        put_be16(v, at + 22, inst_[i].words);
        v[at + 25] = inst_[i].volume;
        put_be16(v, at + 26, inst_[i].loop_start);
        put_be16(v, at + 28, inst_[i].loop_length);
    }
    v[950] = static_cast<uint8_t>(song_length_ >= 0 ? song_length_ : order_.size());
    v[951] = 127;
    for (size_t i = 0; i < order_.size() && i < 128; ++i) v[952 + i] = order_[i];
    // The file holds the patterns its order list names: a pattern the song
    // does not play is named in the unplayed last entry, as a tracker that
    // keeps it would.
    if (!patterns_.empty() && order_.size() < 128) {
        // With three patterns and the order {0}, last is 2 and the table's highest entry is 0, so
        // entry 127 becomes 2.
        const uint8_t last = static_cast<uint8_t>(std::min<size_t>(patterns_.size() - 1, 255));
        if (*std::max_element(v.begin() + 952, v.begin() + 1080) < last) v[952 + 127] = last;
    }
    std::memcpy(&v[1080], signature_, 4);
    // Sample data has no offsets in the file: it must follow the patterns, in instrument order.
    for (const auto& p : patterns_) v.insert(v.end(), p.begin(), p.end());
    for (const Inst& in : inst_)
        for (int8_t s : in.data) v.push_back(static_cast<uint8_t>(s));
    v.resize(v.size() + trailer_, 0);
    return v;
}

std::string ModBuilder::write(const std::string& name) const {
    std::string path = temp_path(name);
    write_file(path, bytes());
    return path;
}

// The instrument number is split over two bytes and the period keeps 12 bits: instrument 0x12,
// period 0x1AC, effect 0xC, param 0x40 give 11 AC 2C 40.
void encode_cell(uint8_t* out, const Cell& c) {
    out[0] = static_cast<uint8_t>((c.instrument & 0xF0) | ((c.period >> 8) & 0x0F));
    out[1] = c.period & 0xFF;
    out[2] = static_cast<uint8_t>(((c.instrument & 0x0F) << 4) | (c.effect & 0x0F));
    out[3] = c.param;
}

std::string temp_path(const std::string& name) {
    // The process id keeps test programs running at the same time out of each other's files.
    auto dir =
        std::filesystem::temp_directory_path() / ("serpent-music-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) throw std::runtime_error("cannot write " + path);
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

void reset_music_state() {
    // These two calls come first, while the globals still hold what the test left.
    free_mod();
    periodisch_off();
    for (TInstrument& in : Ins) in = {};
    Anzahl_Samples = 0;
    Anzahl_Pattern = 0;
    std::memset(Pattern_Table, 0, sizeof Pattern_Table);
    Lied_PatternLen = 0;
    Pattern_TableNr = 0;
    Pattern_ActPos = 0;
    Pattern_PlayPos = 0;
    SPEED = 6;
    TICKS = 6;
    ModPlay = 0;
    ModLoop = 1;
    OLDTIMER = nullptr;
    OLDTIMERMAX = 0;
    OLDTIMERCOUNT = 0;
    OLDIRQ = nullptr;
    NowWriteOff = 0;
    NowPlayOff = 220;
    DMANumberSend = 0;
    DMABuf_Info[0] = DMABuf_Info[1] = {};
    ErrMod = 0;
    GesSamplesSize = 0;
    AsmDmaBufPtr = nullptr;
    COUNTER = 0;
    DAT1 = DAT2 = DAT3 = DAT4 = nullptr;
    EPOS1 = EPOS2 = EPOS3 = EPOS4 = 0;
    RPOS1 = RPOS2 = RPOS3 = RPOS4 = 0;
    VOL1 = VOL2 = VOL3 = VOL4 = 0;
    VK1 = VK2 = VK3 = VK4 = 0;
    NK1 = NK2 = NK3 = NK4 = 0;
    VKI1 = VKI2 = VKI3 = VKI4 = 0;
    NKI1 = NKI2 = NKI3 = NKI4 = 0;
    INS1 = INS2 = INS3 = INS4 = 0;
    EFF1 = EFF2 = EFF3 = EFF4 = 0;
}

}  // namespace modtest

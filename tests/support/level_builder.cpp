/*
 * Builds a level record for tests piece by piece and turns it into the bytes of a level file. The
 * setters write straight into one record and return the builder, so calls chain and a later one
 * replaces what an earlier one set. Bytes serialises the record, and WriteFile puts the result on
 * disk, whole or cut short. ScopedLevelDir moves the process into a fresh temporary directory, so
 * a bare name from LevelFile lands there and goes away with it.
 */
#include "support/level_builder.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

// The record starts zeroed and gets its defaults through the public setters, so a test sets only
// what it cares about.
LevelBuilder::LevelBuilder() : level_{} {
    Name("Test");
    Worm({{10, 10, 3}}, 1);
    Color(14);
    Bonus(1000, 1, 2);
    Points(10, 50);
    Speeds(466, 233);
}

// A longer name is cut, and one that fills the field exactly has no terminating zero.
LevelBuilder& LevelBuilder::Name(const std::string& name) {
    std::memset(level_.level_name, 0, sizeof level_.level_name);
    std::memcpy(level_.level_name, name.data(), std::min(name.size(), sizeof level_.level_name));
    return *this;
}

// A cell is two bytes, the character and then its attribute. The position is not checked here.
LevelBuilder& LevelBuilder::Wall(int x, int y, uint8_t ch, uint8_t attr) {
    LevelChar(level_, x, y) = ch;
    (&LevelChar(level_, x, y))[1] = attr;
    return *this;
}

// The far edges are left out: x 2 and w 4 fill columns 2 to 5. A width or height of zero writes
// nothing.
LevelBuilder& LevelBuilder::WallRect(int x, int y, int w, int h, uint8_t ch, uint8_t attr) {
    for (int yy = y; yy < y + h; yy++)
        for (int xx = x; xx < x + w; xx++) Wall(xx, yy, ch, attr);
    return *this;
}

LevelBuilder& LevelBuilder::FreeRect(int x, int y, int w, int h) {
    return WallRect(x, y, w, h, 0, 0);
}

LevelBuilder& LevelBuilder::Worm(std::initializer_list<Wurmtile_tag> segments, uint8_t richtung) {
    return Worm(std::vector<Wurmtile_tag>(segments), richtung);
}

LevelBuilder& LevelBuilder::Worm(const std::vector<Wurmtile_tag>& segments, uint8_t richtung) {
    // Thrown before the record is touched, so a refused worm leaves the old one in place.
    if (segments.size() > 20) throw std::invalid_argument("at most 20 starting segments");
    std::memset(level_.wurm_beg, 0, sizeof level_.wurm_beg);
    int i = 0;
    for (const Wurmtile_tag& t : segments) level_.wurm_beg[i++] = t;
    level_.wurm_beg_len = uint8_t(segments.size());
    level_.wurm_richtung = richtung;
    return *this;
}

// Changes the length alone, so a test can make it disagree with the segments. Call it after Worm,
// which sets the length again.
LevelBuilder& LevelBuilder::BegLen(uint8_t n) {
    level_.wurm_beg_len = n;
    return *this;
}

LevelBuilder& LevelBuilder::Color(uint8_t mode) {
    level_.wurm_color = mode;
    return *this;
}

// Numbers not given get 0, and entries after the eighth are dropped: {3, 5} sets the first two and
// clears the rest.
LevelBuilder& LevelBuilder::Growth(std::initializer_list<uint8_t> per_number) {
    std::memset(level_.wurm_lengthen, 0, sizeof level_.wurm_lengthen);
    int i = 0;
    for (uint8_t g : per_number)
        if (i < 8) level_.wurm_lengthen[i++] = g;
    return *this;
}

LevelBuilder& LevelBuilder::Bonus(int16_t max, int16_t normaldec, int16_t turbodec) {
    level_.max_bonuspoints = max;
    level_.bonus_normaldec = normaldec;
    level_.bonus_turbodec = turbodec;
    return *this;
}

LevelBuilder& LevelBuilder::Points(int16_t per_zahl, int16_t tot) {
    level_.points_per_zahl = per_zahl;
    level_.totpoints = tot;
    return *this;
}

LevelBuilder& LevelBuilder::Speeds(int16_t normal, int16_t turbo) {
    level_.normal_speed = normal;
    level_.turbo_speed = turbo;
    return *this;
}

std::vector<uint8_t> LevelBuilder::Bytes() const {
    std::vector<uint8_t> out(kLevelFileBytes);
    LevelToBytes(level_, out.data());
    return out;
}

// A size below the record's length writes a truncated file; a larger one is capped, not padded.
void LevelBuilder::WriteFile(const std::string& path, size_t size) const {
    std::vector<uint8_t> bytes = Bytes();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) throw std::runtime_error("cannot write " + path);
    std::fwrite(bytes.data(), 1, std::min(size, bytes.size()), f);
    std::fclose(f);
}

std::string LevelFile(int nr) {
    char name[16];
    std::snprintf(name, sizeof name, "LEVEL%03d.LVL", nr);
    return name;
}

ScopedLevelDir::ScopedLevelDir() {
    old_ = std::filesystem::current_path().string();
    std::string tmpl = (std::filesystem::temp_directory_path() / "serpent-levels-XXXXXX").string();
    // mkdtemp replaces the X's in place, so tmpl then holds the real path.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
    std::filesystem::current_path(path_);
}

// Goes back before removing the directory, so the process is not left inside a deleted one. The
// error codes keep the destructor from throwing.
ScopedLevelDir::~ScopedLevelDir() {
    std::error_code ec;
    std::filesystem::current_path(old_, ec);
    std::filesystem::remove_all(path_, ec);
}

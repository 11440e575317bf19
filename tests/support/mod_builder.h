// Small MOD files built in code for the music's tests, and a way back to the
// music's state at program start between tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace modtest {

struct Cell {
    uint8_t instrument = 0;  // 0: no note
    uint16_t period = 0;
    uint8_t effect = 0;
    uint8_t param = 0;
};

class ModBuilder {
  public:
    // Instrument `n` (1..31) with these sample bytes; loops in words.
    ModBuilder& sample(int n, std::vector<int8_t> data, uint8_t volume, uint16_t loop_start = 0,
                       uint16_t loop_length = 0);
    // Instrument `n` whose header promises `words` words; `data` holds what the
    // file really has of it.
    ModBuilder& sample_header(int n, uint16_t words, uint8_t volume, uint16_t loop_start,
                              uint16_t loop_length);
    ModBuilder& patterns(int count);
    ModBuilder& order(std::vector<uint8_t> positions);
    ModBuilder& song_length(uint8_t length);  // default: the order's size
    ModBuilder& signature(const char sig[4]);
    ModBuilder& cell(int pattern, int row, int channel, Cell c);
    // Bytes after the last sample.
    ModBuilder& trailer(size_t bytes);

    std::vector<uint8_t> bytes() const;
    // Writes the file under the test's temporary directory; returns its path.
    std::string write(const std::string& name) const;

  private:
    struct Inst {
        uint16_t words = 0;
        uint8_t volume = 0;
        uint16_t loop_start = 0, loop_length = 0;
        std::vector<int8_t> data;
    };
    Inst inst_[31];
    std::vector<std::vector<uint8_t>> patterns_;
    std::vector<uint8_t> order_{0};
    int song_length_ = -1;
    char signature_[4] = {'M', '.', 'K', '.'};
    size_t trailer_ = 0;
};

// The file layout of one cell.
void encode_cell(uint8_t* out, const Cell& c);

std::string temp_path(const std::string& name);
void write_file(const std::string& path, const std::vector<uint8_t>& bytes);

// Releases whatever a test loaded and puts every music global back to its
// value at program start.
void reset_music_state();

}  // namespace modtest

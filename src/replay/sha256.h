// SHA-256 (FIPS 180-4), for the level files a replay names.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace replay {

using Sha256 = std::array<uint8_t, 32>;

class Sha256Hasher {
  public:
    Sha256Hasher();
    void update(const void* data, size_t size);
    Sha256 finish();

  private:
    void block(const uint8_t* p);
    std::array<uint32_t, 8> h_;
    std::array<uint8_t, 64> buf_{};
    size_t used_ = 0;
    uint64_t bytes_ = 0;
};

Sha256 sha256(const void* data, size_t size);
// Lower-case hex; `bytes` of the hash (all 32 by default).
std::string hex(const Sha256& hash, size_t bytes = 32);

}  // namespace replay

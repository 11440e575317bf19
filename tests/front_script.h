// Helpers for the front end's screen tests: a scripted keyboard that types
// whenever the program waits for a key, and readers of the text page.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>

#include "platform/machine.h"
#include "platform/pc.h"

namespace front_test {

// Thrown out of the program's key wait once the script has nothing left:
// the program was still waiting for a key.
struct ScriptEnd : std::runtime_error {
    ScriptEnd() : std::runtime_error("the program waits for a key the script does not have") {}
};

// Scan codes of the keys the tests type, so that the key words look like
// the ones a keyboard sends.
inline uint8_t ScanOf(char c) {
    static const char* rows[] = {"1234567890-", "qwertyuiop", "asdfghjkl", "zxcvbnm"};
    static const uint8_t first[] = {0x02, 0x10, 0x1E, 0x2C};
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    for (int r = 0; r < 4; ++r)
        for (int i = 0; rows[r][i]; ++i)
            if (rows[r][i] == lower) return static_cast<uint8_t>(first[r] + i);
    if (c == ' ') return 0x39;
    if (c == '\r') return 0x1C;
    if (c == 27) return 0x01;
    if (c == 8) return 0x0E;
    return 0;
}
inline uint16_t KeyWord(char c) {
    return static_cast<uint16_t>(ScanOf(c) << 8 | static_cast<uint8_t>(c));
}
constexpr uint16_t kKeyEnter = 0x1C0D;
constexpr uint16_t kKeyEsc = 0x011B;
constexpr uint16_t kKeyCursorUp = 0x4800;
constexpr uint16_t kKeyF1 = 0x3B00;

// Each time the keyboard is found empty, the script runs the checks that
// come next and then types one key. Checks therefore see the screen as the
// program leaves it when it next waits for a key.
class KeyScript {
  public:
    KeyScript& Key(uint16_t word) {
        steps_.push_back({word, nullptr});
        return *this;
    }
    KeyScript& Type(const std::string& text) {
        for (char c : text) Key(KeyWord(c));
        return *this;
    }
    KeyScript& Then(std::function<void()> check) {
        steps_.push_back({0, std::move(check)});
        return *this;
    }
    // Lets the program find the keyboard empty `times` more times.
    KeyScript& Idle(int times) {
        for (int i = 0; i < times; ++i) steps_.push_back({0, nullptr, true});
        return *this;
    }
    // Must follow pc::reset(), which clears the hook.
    void Install() {
        pc::set_idle_hook([this] { Step(); });
    }
    bool Done() const { return steps_.empty(); }
    int keys_typed() const { return typed_; }

  private:
    struct StepT {
        uint16_t key;
        std::function<void()> check;
        bool idle = false;
    };
    void Step() {
        while (!steps_.empty() && steps_.front().check) {
            auto check = std::move(steps_.front().check);
            steps_.pop_front();
            check();
        }
        if (steps_.empty()) throw ScriptEnd();
        const StepT step = steps_.front();
        steps_.pop_front();
        if (step.idle) return;
        pc::push_key(step.key);
        ++typed_;
    }
    std::deque<StepT> steps_;
    int typed_ = 0;
};

inline uint8_t CharAt(int x, int y) {
    return vram_peek(static_cast<uint16_t>(160 * y + 2 * x));
}
inline uint8_t AttrAt(int x, int y) {
    return vram_peek(static_cast<uint16_t>(160 * y + 2 * x + 1));
}
// The characters of `n` cells from (x, y).
inline std::string TextAt(int x, int y, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>(CharAt(x + i, y));
    return s;
}
// The whole row as characters, trailing blanks removed.
inline std::string RowText(int y) {
    std::string s = TextAt(0, y, 80);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// An expected text page, built cell by cell like the program should.
struct Page {
    uint8_t bytes[4000];
    void Clear(uint8_t ch, uint8_t attr) {
        for (int i = 0; i < 2000; ++i) {
            bytes[2 * i] = ch;
            bytes[2 * i + 1] = attr;
        }
    }
    void Put(int x, int y, const std::string& text, uint8_t attr) {
        for (size_t i = 0; i < text.size(); ++i) {
            bytes[160 * y + 2 * (x + i)] = static_cast<uint8_t>(text[i]);
            bytes[160 * y + 2 * (x + i) + 1] = attr;
        }
    }
    void PutKeepAttr(int x, int y, const std::string& text) {
        for (size_t i = 0; i < text.size(); ++i)
            bytes[160 * y + 2 * (x + i)] = static_cast<uint8_t>(text[i]);
    }
    void SetAttr(int x, int y, uint8_t attr) { bytes[160 * y + 2 * x + 1] = attr; }
};

// The first cell where the screen differs from `want`, as text; empty when
// every cell matches.
inline std::string FirstDifference(const Page& want) {
    for (int i = 0; i < 2000; ++i) {
        const uint8_t ch = vram_peek(static_cast<uint16_t>(2 * i));
        const uint8_t at = vram_peek(static_cast<uint16_t>(2 * i + 1));
        if (ch != want.bytes[2 * i] || at != want.bytes[2 * i + 1]) {
            char buf[128];
            std::snprintf(buf, sizeof buf, "cell (%d,%d): have %02X/%02X, want %02X/%02X", i % 80,
                          i / 80, ch, at, want.bytes[2 * i], want.bytes[2 * i + 1]);
            return buf;
        }
    }
    return "";
}

}  // namespace front_test

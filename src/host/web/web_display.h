// The page's display: each frame drawn with the window's renderer and put on
// the canvas.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "host/common/backend.h"
#include "host/common/font.h"
#include "host/common/vga_render.h"

namespace host::web {

// The console font, packed into the site's data unpacked.
constexpr const char* kFontFile = "/bundle/font/default8x16.psf";

class WebDisplay final : public Display {
  public:
    explicit WebDisplay(const Font& font);
    ~WebDisplay() override;
    WebDisplay(const WebDisplay&) = delete;
    WebDisplay& operator=(const WebDisplay&) = delete;
    // The display on the page while one lives, for the page's entry points
    // (web_input.cpp); nullptr otherwise.
    static WebDisplay* current();
    void present(const pc::Frame& frame) override;
    // The frame last put on the canvas.
    const pc::Frame& shown() const { return shown_; }
    uint64_t drawn() const { return drawn_; }

  private:
    Font font_;
    pc::Frame shown_;
    BlinkPhase shown_blink_;
    uint64_t drawn_ = 0;
    // The lines drawn as attribute colours, then as the canvas's dots: R, G,
    // B, A in memory order, a 32-bit word each, colour 0 clear.
    std::unique_ptr<IndexImage> indices_ = std::make_unique<IndexImage>();
    std::unique_ptr<std::array<uint32_t, kVgaWidth* kVgaHeight>> rgba_ =
        std::make_unique<std::array<uint32_t, kVgaWidth * kVgaHeight>>();
    std::array<uint32_t, kVgaHeight> color0_{};  // colour 0 of each line, R, G, B, A
};

// The page in the program's table of back-ends: "web", a display drawn
// with the font of kFontFile. Its sound is WebSound (web_sound.h), which
// the program attaches to the card while music plays.
extern const Backend kWebBackend;

}  // namespace host::web

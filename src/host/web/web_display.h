// The page's display: each frame drawn with the window's renderer and put on
// the canvas.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "host/display.h"
#include "host/font.h"
#include "host/vga_render.h"

namespace host::web {

class WebDisplay final : public Display {
  public:
    explicit WebDisplay(const Font& font);
    void present(const pc::Frame& frame) override;
    // The frame last put on the canvas.
    const pc::Frame& shown() const { return shown_; }
    uint64_t drawn() const { return drawn_; }

  private:
    Font font_;
    pc::Frame shown_;
    BlinkPhase shown_blink_;
    uint64_t drawn_ = 0;
    std::unique_ptr<VgaImage> image_ = std::make_unique<VgaImage>();
    // The canvas's dots: R, G, B, A in memory order, a 32-bit word each.
    std::unique_ptr<std::array<uint32_t, kVgaWidth* kVgaHeight>> rgba_ =
        std::make_unique<std::array<uint32_t, kVgaWidth * kVgaHeight>>();
};

}  // namespace host::web

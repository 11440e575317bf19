// The window's picture scaled by SDL's software renderer, which keeps the
// picture between frames: a band of changed lines scaled into it on its own
// gives the same dots as the whole picture scaled again, at every zoom the
// window draws bands at.
#include <gtest/gtest.h>

#ifdef SERPENT_HAVE_SDL2
#include <SDL.h>

#include <cstring>
#include <random>
#include <vector>

#include "host/common/vga_render.h"

namespace {

using host::kVgaHeight;
using host::kVgaWidth;
using host::Placement;

// The constructor stops at the first step that fails and leaves the later pointers null, so a
// non-null texture means all three exist. Its dots stay in the surface from one copy to the next.
struct Target {
    SDL_Surface* surface = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    Target(int w, int h) {
        surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGB888);
        if (surface) renderer = SDL_CreateSoftwareRenderer(surface);
        if (renderer)
            texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888,
                                        SDL_TEXTUREACCESS_STREAMING, kVgaWidth, kVgaHeight);
        // Nearest takes each dot from a single texel. A blending mode could mix in lines from
        // beyond a band's edge.
        if (texture) SDL_SetTextureScaleMode(texture, SDL_ScaleModeNearest);
    }
    ~Target() {
        // The order matters: destroying a renderer also frees its textures, and the renderer draws
        // into the surface.
        if (texture) SDL_DestroyTexture(texture);
        if (renderer) SDL_DestroyRenderer(renderer);
        if (surface) SDL_FreeSurface(surface);
    }
    // Replaces lines first up to but not including end; the source pointer starts at the same
    // line, and the pitch is in bytes.
    void upload(const std::vector<uint32_t>& image, int first, int end) {
        const SDL_Rect rows{0, first, kVgaWidth, end - first};
        SDL_UpdateTexture(texture, &rows, image.data() + first * kVgaWidth, kVgaWidth * 4);
    }
    void copy(const SDL_Rect* src, const Placement& p) {
        const SDL_Rect dst{p.x, p.y, p.w, p.h};
        SDL_RenderCopy(renderer, texture, src, &dst);
        // SDL may queue the copy until here; dots() reads the surface directly, so it must have
        // been carried out.
        SDL_RenderPresent(renderer);
    }
    std::vector<uint32_t> dots() const {
        std::vector<uint32_t> v(size_t(surface->w) * surface->h);
        // Goes row by row because the surface's pitch may be wider than its dots.
        for (int y = 0; y < surface->h; ++y)
            std::memcpy(&v[size_t(y) * surface->w],
                        static_cast<const uint8_t*>(surface->pixels) + y * surface->pitch,
                        size_t(surface->w) * 4);
        return v;
    }
};

TEST(VgaRenderScaling, ABandScaledAloneMatchesTheWholePicture) {
    std::mt19937 rng(7);
    std::vector<uint32_t> image(size_t(kVgaWidth) * kVgaHeight);
    struct Case {
        int w, h;
        bool aspect;
    };
    // Every size gives a picture a whole multiple of 400 lines high, such as 1067x800 in 1920x1080
    // at 4:3. The width need not be a multiple, as bands span the full width.
    const Case cases[] = {
        {720, 400, false}, {1440, 800, false}, {2160, 1200, false}, {1500, 820, false},
        {1067, 800, true}, {1600, 1200, true}, {1920, 1080, true},
    };
    const host::LineRun bands[] = {{0, 16}, {133, 259}, {300, 301}, {384, 400}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << (c.aspect ? " 4:3" : ""));
        const Placement p = host::place_picture(c.w, c.h, c.aspect);
        // kept gets the whole picture once and then only bands, so a wrong dot outside later bands
        // stays visible; whole is drawn afresh each time.
        Target kept(c.w, c.h), whole(c.w, c.h);
        ASSERT_TRUE(kept.texture && whole.texture) << SDL_GetError();
        for (auto& d : image) d = rng() & 0xFFFFFF;
        kept.upload(image, 0, kVgaHeight);
        kept.copy(nullptr, p);
        for (const auto& b : bands) {
            SCOPED_TRACE(testing::Message() << "lines " << b.first << ".." << b.end);
            for (int y = b.first; y < b.end; ++y)
                for (int x = 0; x < kVgaWidth; ++x)
                    image[size_t(y) * kVgaWidth + x] = rng() & 0xFFFFFF;
            kept.upload(image, b.first, b.end);
            const Placement band = host::band_placement(p, b.first, b.end);
            // An empty placement means the band cannot be drawn on its own.
            ASSERT_GT(band.h, 0);
            const SDL_Rect src{0, b.first, kVgaWidth, b.end - b.first};
            kept.copy(&src, band);
            whole.upload(image, 0, kVgaHeight);
            whole.copy(nullptr, p);
            EXPECT_TRUE(kept.dots() == whole.dots());
        }
    }
}

}  // namespace

#else
TEST(VgaRenderScaling, NeedsSdl2) {
    GTEST_SKIP() << "built without SDL2";
}
#endif

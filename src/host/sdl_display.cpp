// The window back-end: the emulated VGA's picture in an SDL2 window. Its
// keys are translated in sdl_keys.cpp.
//
// SDL's video functions must all run on the thread that created the window,
// so one thread of our own owns the window, the renderer and the texture and
// sleeps in SDL_WaitEventTimeout. present() only copies the frame under a
// lock and wakes that thread; it draws the newest frame it finds, so a frame
// is shown whole or not at all, and a slow monitor drops frames instead of
// falling behind.
#include "host/display.h"

#ifndef SERPENT_HAVE_SDL2

namespace host {
std::unique_ptr<Display> make_sdl_display(const DisplayOptions&, std::string* error) {
    if (error) *error = "this program was built without SDL2 (install libsdl2-dev and rebuild)";
    return nullptr;
}
}  // namespace host

#else

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include "host/font.h"
#include "host/sdl_keys.h"
#include "host/vga_render.h"

namespace host {
namespace {

using Clock = std::chrono::steady_clock;

// The VGA's frame rate in its 400-line modes: 25.175 MHz / (800 x 449).
constexpr double kFrameHz = 25175000.0 / (800.0 * 449.0);

// ---- The window -------------------------------------------------------------------

bool set(const char* variable) {
    const char* v = std::getenv(variable);
    return v && *v;
}

// Why no window opened, with where SDL tried to open it.
std::string no_window(const char* why) {
    std::string where;
    if (set("WAYLAND_DISPLAY"))
        where += std::string(" WAYLAND_DISPLAY=") + std::getenv("WAYLAND_DISPLAY");
    if (set("DISPLAY")) where += std::string(" DISPLAY=") + std::getenv("DISPLAY");
    return "cannot open a window (" + std::string(why) + ";" + where +
           "): check that the display is running and lets this user in, or play in the "
           "terminal with --display tty";
}

// While the window is open on an X server: whether another program took
// the window away (destroyed it), which ends the game as closing it does.
// Defined at the end of the file, apart from the X library's many macros.
void watch_x_window(SDL_Window* window);
void unwatch_x_window();
bool x_window_gone();

// Whether an OpenGL renderer has a software rasteriser behind it.
bool renders_in_software_gl(SDL_Renderer* renderer) {
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer, &info) != 0 || std::strncmp(info.name, "opengl", 6) != 0)
        return false;
    // The renderer's context is current on this thread once it is made.
    using GetString = const unsigned char* (*)(unsigned name);
    auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    if (!get_string) return false;
    constexpr unsigned kGlRenderer = 0x1F01;
    const auto* name = reinterpret_cast<const char*>(get_string(kGlRenderer));
    if (!name) return false;
    for (const char* soft : {"llvmpipe", "softpipe", "Software Rasterizer", "swrast"})
        if (std::strstr(name, soft)) return true;
    return false;
}

class SdlDisplay final : public Display {
  public:
    SdlDisplay(const DisplayOptions& options, Font font)
        : options_(options), font_(std::move(font)) {}

    // Starts the window's thread; false (and why) when no window opens.
    bool start(std::string* error) {
        std::promise<std::string> started;
        auto result = started.get_future();
        thread_ = std::thread([this, p = std::move(started)]() mutable { run(&p); });
        std::string why = result.get();
        if (why.empty()) return true;
        thread_.join();
        if (error) *error = why;
        return false;
    }

    ~SdlDisplay() override {
        if (!thread_.joinable()) return;
        quit_ = true;
        wake();
        thread_.join();
    }

    void present(const pc::Frame& frame) override {
        {
            std::lock_guard lock(mutex_);
            pending_ = frame;
            have_pending_ = true;
            pending_time_ = Clock::now();
        }
        wake();
    }

  private:
    void wake() {
        // One wake-up in the queue at a time is enough: the thread takes the
        // newest frame whenever it wakes. A window that is gone cannot be
        // woken through; the thread looks again at least twice a second.
        if (x_window_gone() || wake_queued_.exchange(true)) return;
        SDL_Event e{};
        e.type = wake_event_;
        if (SDL_PushEvent(&e) != 1) wake_queued_ = false;
    }

    void run(std::promise<std::string>* started) {
        std::string why = open_window();
        if (!why.empty()) {
            close_window();
            end_thread();
            started->set_value(why);
            return;
        }
        started->set_value("");
        draw();
        while (!quit_) {
            SDL_Event e;
            if (SDL_WaitEventTimeout(&e, wait_ms())) {
                handle(e);
                while (SDL_PollEvent(&e)) handle(e);
            }
            take_pending();
            if (!x_window_gone()) update();
        }
        close_window();
        end_thread();
    }

    // SDL keeps its error text per thread, and frees it by itself only for
    // the threads it made.
    static void end_thread() {
#if SDL_VERSION_ATLEAST(2, 0, 16)
        SDL_TLSCleanup();
#endif
    }

    std::string open_window() {
#ifdef SDL_HINT_VIDEODRIVER
        // Only the kind of display this session has: a search through the
        // others fills the terminal with their complaints.
        if (!set("SDL_VIDEODRIVER") && set("DISPLAY") != set("WAYLAND_DISPLAY"))
            SDL_SetHint(SDL_HINT_VIDEODRIVER, set("DISPLAY") ? "x11" : "wayland");
#endif
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return no_window(SDL_GetError());
        video_ = true;
        // When no display answers, SDL may fall back on a driver that shows
        // nothing: a game no one can see is no window, unless asked for.
        const char* driver = SDL_GetCurrentVideoDriver();
        if (driver && !set("SDL_VIDEODRIVER") &&
            (!std::strcmp(driver, "offscreen") || !std::strcmp(driver, "dummy") ||
             !std::strcmp(driver, "evdev")))
            return no_window("no display answers there");
        wake_event_ = SDL_RegisterEvents(1);
        if (wake_event_ == Uint32(-1)) return "cannot open a window: SDL has no user events left";

        Placement size = window_size(options_.scale, options_.aspect43);
        // A window larger than the desktop helps no one: take a smaller zoom.
        SDL_Rect usable;
        if (SDL_GetDisplayUsableBounds(0, &usable) == 0) {
            for (int s = options_.scale; s > 1; --s) {
                size = window_size(s, options_.aspect43);
                if (size.w <= usable.w && size.h <= usable.h) break;
            }
        }
        // Hidden until its renderer is settled: an OpenGL renderer may make
        // the window anew, and no one should see a window come and go.
        Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN;
        if (options_.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
        window_ = SDL_CreateWindow("Tangled Serpent", SDL_WINDOWPOS_CENTERED,
                                   SDL_WINDOWPOS_CENTERED, size.w, size.h, flags);
        if (!window_) return no_window(SDL_GetError());
        fullscreen_ = options_.fullscreen;

        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
        renderer_ =
            SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
        if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_PRESENTVSYNC);
        if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, 0);
        if (!renderer_) return std::string("cannot draw in the window: ") + SDL_GetError();
        if (renders_in_software_gl(renderer_) && !std::getenv("SDL_RENDER_DRIVER")) {
            // OpenGL drawn by the processor (a virtual X server, a machine
            // without a graphics driver) costs most of a core for the 70
            // pictures a second; SDL's own software path, with the picture
            // put straight into the window, costs a fraction of that.
            // A window has one renderer at a time.
            SDL_DestroyRenderer(renderer_);
            SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
            renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
            if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_PRESENTVSYNC);
            if (!renderer_) return std::string("cannot draw in the window: ") + SDL_GetError();
        }
        texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                     kVgaWidth, kVgaHeight);
        if (!texture_) return std::string("cannot draw in the window: ") + SDL_GetError();
#if SDL_VERSION_ATLEAST(2, 0, 12)
        SDL_SetTextureScaleMode(texture_, SDL_ScaleModeNearest);
#endif
        image_.fill(0);
        SDL_UpdateTexture(texture_, nullptr, image_.data(), kVgaWidth * sizeof(Pixel));
        watch_x_window(window_);
        SDL_ShowWindow(window_);
        SDL_StartTextInput();
        return "";
    }

    void close_window() {
        if (x_window_gone()) {
            // SDL would wait for the window's answers to its own undoing,
            // which never come: its part stays as it is until the end.
            unwatch_x_window();
            return;
        }
        if (texture_) SDL_DestroyTexture(texture_);
        if (renderer_) SDL_DestroyRenderer(renderer_);
        if (window_) SDL_DestroyWindow(window_);
        texture_ = nullptr;
        renderer_ = nullptr;
        window_ = nullptr;
        unwatch_x_window();
        // Only our part of SDL: the sound may still be playing through it.
        if (video_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
        video_ = false;
    }

    void handle(const SDL_Event& e) {
        if (e.type == wake_event_) {
            wake_queued_ = false;
            return;
        }
        switch (e.type) {
            case SDL_QUIT:
                pc::request_exit(0);
                break;
            case SDL_WINDOWEVENT:
                switch (e.window.event) {
                    case SDL_WINDOWEVENT_CLOSE:
                        pc::request_exit(0);
                        break;
                    case SDL_WINDOWEVENT_FOCUS_LOST:
                        keys_.reset();
                        break;
                    case SDL_WINDOWEVENT_EXPOSED:
                    case SDL_WINDOWEVENT_SIZE_CHANGED:
                    case SDL_WINDOWEVENT_RESTORED:
                    case SDL_WINDOWEVENT_SHOWN:
                        redraw_ = true;
                        break;
                    default:
                        break;
                }
                break;
            case SDL_KEYDOWN:
                if (e.key.keysym.scancode == SDL_SCANCODE_F11) {
                    if (!e.key.repeat) toggle_fullscreen();
                    keys_.handled_elsewhere();
                } else if (e.key.keysym.scancode == SDL_SCANCODE_F12) {
                    if (!e.key.repeat) save_screenshot();
                    keys_.handled_elsewhere();
                } else {
                    keys_.key_down(e.key);
                }
                break;
            case SDL_KEYUP:
                keys_.key_up(e.key);
                break;
            case SDL_TEXTINPUT:
                keys_.text(e.text.text);
                break;
            default:
                break;
        }
    }

    void toggle_fullscreen() {
        fullscreen_ = !fullscreen_;
        SDL_SetWindowFullscreen(window_, fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
        redraw_ = true;
    }

    // The 720x400 picture as the VGA makes it, unscaled, in the current
    // directory under the first free name. It is written under another name
    // first, so that a file of that name is always a whole picture.
    void save_screenshot() {
        char name[32];
        for (int n = 0; n < 1000; ++n) {
            std::snprintf(name, sizeof name, "serpent-shot-%03d.bmp", n);
            std::error_code ec;
            if (std::filesystem::exists(name, ec)) continue;
            const std::string part = std::string(name) + ".part";
            SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(
                image_.data(), kVgaWidth, kVgaHeight, 32, kVgaWidth * sizeof(Pixel),
                SDL_PIXELFORMAT_RGB888);
            bool saved = s && SDL_SaveBMP(s, part.c_str()) == 0;
            if (s) SDL_FreeSurface(s);
            if (saved) std::filesystem::rename(part, name, ec);
            if (!saved || ec) {
                std::filesystem::remove(part, ec);
                std::fprintf(stderr, "serpent: cannot save the screenshot %s: %s\n", name,
                             saved ? "cannot rename it" : SDL_GetError());
            }
            return;
        }
        std::fprintf(stderr,
                     "serpent: no screenshot: serpent-shot-000.bmp to -999.bmp all exist\n");
    }

    void take_pending() {
        std::lock_guard lock(mutex_);
        if (!have_pending_) return;
        // Frame numbers start again when the machine is reset.
        if (pending_.number < frame_.number) shown_number_ = 0;
        frame_ = pending_;
        frame_time_ = pending_time_;
        have_pending_ = false;
        have_frame_ = true;
    }

    // The frame the VGA would be at now: the last one handed over, plus the
    // frames it would have shown since, so that the cursor and blinking text
    // keep blinking while the program waits without handing over frames.
    uint64_t frame_number_now() {
        auto elapsed = std::chrono::duration<double>(Clock::now() - frame_time_).count();
        uint64_t n = frame_.number + uint64_t(std::max(0.0, elapsed) * kFrameHz);
        // Never step back: a frame handed over late must not undo a blink.
        shown_number_ = std::max(shown_number_, n);
        return shown_number_;
    }

    bool blink_matters() const {
        if (cursor_lines(frame_.cursor_shape).visible && frame_.cursor_row < 25 &&
            frame_.cursor_col < 80)
            return true;
        for (size_t i = 1; i < frame_.page.size(); i += 2)
            if (frame_.page[i] & 0x80) return true;
        return false;
    }

    int wait_ms() {
        if (!have_frame_ || !blink_matters()) return 500;
        uint64_t now = frame_number_now();
        double frames = double(next_blink_change(now) - now);
        return std::clamp(int(frames * 1000.0 / kFrameHz) + 1, 1, 500);
    }

    void update() {
        if (!have_frame_) {
            if (redraw_) draw();
            return;
        }
        BlinkPhase blink = blink_matters() ? blink_phase(frame_number_now()) : BlinkPhase{};
        const bool same =
            drawn_valid_ && frame_.page == drawn_.page && frame_.color0 == drawn_.color0 &&
            frame_.cursor_shape == drawn_.cursor_shape && frame_.cursor_row == drawn_.cursor_row &&
            frame_.cursor_col == drawn_.cursor_col &&
            blink.chars_visible == drawn_blink_.chars_visible &&
            blink.cursor_visible == drawn_blink_.cursor_visible;
        if (!same) {
            render_vga_text(frame_, font_, blink, &image_);
            SDL_UpdateTexture(texture_, nullptr, image_.data(), kVgaWidth * sizeof(Pixel));
            drawn_ = frame_;
            drawn_blink_ = blink;
            drawn_valid_ = true;
            redraw_ = true;
        }
        if (redraw_) draw();
    }

    void draw() {
        redraw_ = false;
        int w = 0, h = 0;
        SDL_GetRendererOutputSize(renderer_, &w, &h);
        Placement p = place_picture(w, h, options_.aspect43);
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
        SDL_Rect dst{p.x, p.y, p.w, p.h};
        SDL_RenderCopy(renderer_, texture_, nullptr, &dst);
        SDL_RenderPresent(renderer_);
    }

    const DisplayOptions options_;
    const Font font_;
    std::thread thread_;
    std::atomic<bool> quit_{false};
    std::atomic<bool> wake_queued_{false};
    Uint32 wake_event_ = Uint32(-1);

    // Handed over by present().
    std::mutex mutex_;
    pc::Frame pending_;
    Clock::time_point pending_time_;
    bool have_pending_ = false;

    // The window's thread only.
    bool video_ = false, fullscreen_ = false, redraw_ = true;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    pc::Frame frame_;
    Clock::time_point frame_time_;
    bool have_frame_ = false;
    uint64_t shown_number_ = 0;
    pc::Frame drawn_;
    BlinkPhase drawn_blink_;
    bool drawn_valid_ = false;
    VgaImage image_{};
    SdlKeyTranslator keys_{[](uint16_t w) { pc::push_key(w); }};
};

}  // namespace

std::unique_ptr<Display> make_sdl_display(const DisplayOptions& options, std::string* error) {
    std::string why;
    auto font = load_console_font(&why);
    if (!font) {
        if (error) *error = why;
        return nullptr;
    }
    if (!set("SDL_VIDEODRIVER") && !set("DISPLAY") && !set("WAYLAND_DISPLAY")) {
        if (error)
            *error =
                "cannot open a window: no display to open it on (neither DISPLAY nor "
                "WAYLAND_DISPLAY is set): start it from a desktop session, or play in the "
                "terminal with --display tty";
        return nullptr;
    }
    auto display = std::make_unique<SdlDisplay>(options, std::move(*font));
    if (!display->start(error)) return nullptr;
    return display;
}

}  // namespace host

// ---- The X server's word on the window ----------------------------------------------

#if __has_include(<X11/Xlib.h>)
#include <SDL_syswm.h>
#include <dlfcn.h>

#include <X11/Xlib.h>

namespace host {
namespace {

std::atomic<unsigned long> g_window{0};  // the X window's id; 0: none watched
std::atomic<bool> g_gone{false};
::Display* g_display = nullptr;
std::atomic<XErrorHandler> g_previous{nullptr};  // read on any thread that meets an error

// A request on a window that no longer exists is what the X server answers
// once another program destroyed it. Xlib's own handler would end the
// program on the spot, from the window's thread.
int on_x_error(::Display* d, XErrorEvent* e) {
    const unsigned long w = g_window.load();
    if (w && e->resourceid == w && (e->error_code == BadWindow || e->error_code == BadDrawable)) {
        if (!g_gone.exchange(true)) pc::request_exit(0);
        return 0;
    }
    const XErrorHandler previous = g_previous.load();
    return previous ? previous(d, e) : 0;
}

// The X library as SDL loaded it: the same copy, kept loaded for good.
void* x_function(const char* name) {
    static void* const lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    return lib ? dlsym(lib, name) : nullptr;
}

XErrorHandler set_handler(XErrorHandler h) {
    static const auto set =
        reinterpret_cast<decltype(&XSetErrorHandler)>(x_function("XSetErrorHandler"));
    return set ? set(h) : nullptr;
}

void watch_x_window(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    // Ours stays in place after a window that was taken away.
    const bool installed = g_window.load() != 0;
    g_gone = false;
    g_display = info.info.x11.display;
    g_window = info.info.x11.window;
    // Put in front of the handler that SDL set up, which it leaves as it is.
    if (!installed) g_previous = set_handler(on_x_error);
}

void unwatch_x_window() {
    if (!g_window.load()) return;
    // The answers to the last requests (the window's destruction among
    // them) come to our handler, not to the one SDL puts back when it ends.
    static const auto sync = reinterpret_cast<decltype(&XSync)>(x_function("XSync"));
    if (sync) sync(g_display, False);
    // After the window was taken away, requests still in flight on SDL's
    // other connections (its wake-ups) answer with errors on it too: the
    // handler stays, and SDL's connections stay open until the program ends.
    if (g_gone) return;
    g_window = 0;
    set_handler(g_previous);
    g_previous = nullptr;
    g_display = nullptr;
}

bool x_window_gone() {
    return g_gone;
}

}  // namespace
}  // namespace host
#else
namespace host {
namespace {
void watch_x_window(SDL_Window*) {}
void unwatch_x_window() {}
bool x_window_gone() {
    return false;
}
}  // namespace
}  // namespace host
#endif

#endif  // SERPENT_HAVE_SDL2

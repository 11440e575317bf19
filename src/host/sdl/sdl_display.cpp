// The window back-end: the emulated VGA's picture in an SDL2 window. Its
// keys are translated in sdl_keys.cpp.
//
// SDL's video functions must all run on the thread that created the window,
// so one thread of our own owns the window, the renderer and the texture and
// sleeps in SDL_WaitEventTimeout. present() only copies the frame under a
// lock and wakes that thread; it draws the newest frame it finds, so a frame
// is shown whole or not at all, and a slow monitor drops frames instead of
// falling behind.
#include "host/sdl/sdl_display.h"

#ifndef SERPENT_HAVE_SDL2

namespace host {
std::unique_ptr<Display> make_sdl_display(const DisplayOptions&, std::string* error) {
    if (error) *error = "this program was built without SDL2 (install libsdl2-dev and rebuild)";
    return nullptr;
}
}  // namespace host

#else

#include <SDL.h>
#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/common/around.h"
#include "host/common/console_font.h"
#include "host/common/icon.h"
#include "host/common/process.h"
#include "host/common/sound_level.h"
#include "host/common/vga_render.h"
#include "host/sdl/sdl_keys.h"
#include "host/sdl/sdl_pad.h"
#include "host/sdl/x11_errors.h"

namespace host {
namespace {

using namespace host::sdl;
using Clock = std::chrono::steady_clock;

// The VGA's frame rate in its 400-line modes: 25.175 MHz / (800 x 449).
constexpr double kFrameHz = 25175000.0 / (800.0 * 449.0);

// ---- Signals -----------------------------------------------------------------

// SIGINT, SIGTERM and SIGHUP (the terminal the program was started from
// closed) end the game with 128 plus the signal's number, as in the
// terminal. SDL's own handlers turn the first two into a quit event at the
// window's next look at its queue, which alone would end the game as
// closing the window does (status 0): ours, put in front of SDL's, notes
// which signal came and passes it on. Asked a second time, the program
// ends at once; a second hang-up is the same one told twice and changes
// nothing. A program whose signals ask it to end (signals_ask_to_end) has
// the other signals that would end it caught the same way.
// The process owner (host/common/process.h) routes them here.
std::atomic<int> g_end_signal{0};

void on_end_signal(int sig) {
    static_assert(std::atomic<int>::is_always_lock_free);
    int none = 0;
    if (!g_end_signal.compare_exchange_strong(none, sig) && sig != SIGHUP)
        _exit(status_of_signal(sig));
    const struct sigaction& sdl = action_before(sig);
    if (!(sdl.sa_flags & SA_SIGINFO) && sdl.sa_handler != SIG_DFL && sdl.sa_handler != SIG_IGN)
        sdl.sa_handler(sig);
    // SDL's handler puts itself back with signal(): ours goes in front again.
    reroute(sig);
}

void catch_end_signals() {
    g_end_signal = 0;
    route_signals(on_end_signal, {}, signals_ask_to_end());
}

// Gives the signals back to SDL, which ends its part with them.
void release_end_signals() {
    release_signals();
}

// The status for a quit event: from a signal, or from the window's owner.
int quit_status() {
    const int sig = g_end_signal.load();
    return sig ? status_of_signal(sig) : 0;
}

// ---- The window -------------------------------------------------------------------

bool set(const char* variable) {
    const char* v = std::getenv(variable);
    return v && *v;
}

// Why no window opened, with where SDL tried to open it.
std::string no_window(const char* why) {
    std::string where;
    if (set("WAYLAND_DISPLAY"))
        where += std::string("; WAYLAND_DISPLAY=") + std::getenv("WAYLAND_DISPLAY");
    if (set("DISPLAY")) where += std::string("; DISPLAY=") + std::getenv("DISPLAY");
    return "cannot open a window (" + std::string(why) + where +
           "): check that the display is running and lets this user in, or play in the "
           "terminal with --display tty";
}

// The video drivers this SDL has, as SDL_VIDEODRIVER names them.
std::string video_drivers() {
    std::string list;
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
        if (const char* name = SDL_GetVideoDriver(i))
            list += (list.empty() ? "" : ", ") + std::string(name);
    }
    return list;
}

// Why SDL_VIDEODRIVER keeps the window from opening, or "" when it names
// one of SDL's drivers (or none).
std::string bad_video_driver() {
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    if (!asked || !*asked) return "";
    // SDL takes a list of drivers, separated by commas, and tries each.
    std::string drivers = ",";
    drivers += video_drivers();
    drivers += ',';
    std::string rest = asked;
    for (size_t at = 0; at <= rest.size();) {
        size_t comma = rest.find(',', at);
        if (comma == std::string::npos) comma = rest.size();
        const std::string name = rest.substr(at, comma - at);
        if (!name.empty() && drivers.find("," + name + ",") != std::string::npos) return "";
        at = comma + 1;
    }
    return std::string("cannot open a window: SDL_VIDEODRIVER=") + asked +
           " names no video driver that SDL has here (it has " + video_drivers() +
           "): unset SDL_VIDEODRIVER to let SDL choose, set it to one of those, or play in "
           "the terminal with --display tty";
}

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
        // A window thread held where the display's loss met it never comes
        // back: it is left to end with the program.
        while (!done_ && !window_thread_held())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (done_) {
            thread_.join();
            return;
        }
        thread_.detach();
        // The X library keeps the lost connection locked for that thread,
        // and the libraries' own clean-up as the program ends would wait on
        // it for ever: the program ends before them, once its own is done.
        std::atexit([] {
            std::fflush(nullptr);
            _exit(kDisplayLostStatus);
        });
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
        mark_window_thread();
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
            pads_.update();
            SDL_Event e;
            if (SDL_WaitEventTimeout(&e, wait_ms())) {
                handle(e);
                while (SDL_PollEvent(&e)) handle(e);
            }
            // A signal that SDL did not turn into a quit event (its handlers
            // turned off with its hint) is seen here.
            if (const int status = quit_status(); status && !pc::exit_requested())
                pc::request_exit(status);
            take_pending();
            if (!x_window_gone()) update();
        }
        // Without its display nothing of the window can be taken down.
        if (!x_display_lost()) close_window();
        end_thread();
        done_ = true;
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
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            if (std::string why = bad_video_driver(); !why.empty()) return why;
            return no_window(SDL_GetError());
        }
        video_ = true;
        catch_end_signals();
        // When no display answers, SDL may fall back on a driver that shows
        // nothing: a game no one can see is no window, unless asked for.
        const char* driver = SDL_GetCurrentVideoDriver();
        if (driver && !set("SDL_VIDEODRIVER") &&
            (!std::strcmp(driver, "offscreen") || !std::strcmp(driver, "dummy") ||
             !std::strcmp(driver, "evdev")))
            return no_window("no display answers there");
        wake_event_ = SDL_RegisterEvents(1);
        if (wake_event_ == Uint32(-1)) return "cannot open a window: SDL has no user events left";

        // Unless a zoom was asked for, the largest whose window fits the
        // desktop: a window larger than that helps no one.
        SDL_Rect usable{0, 0, 0, 0};
        if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = {0, 0, 0, 0};
        const int zoom = pick_zoom(options_.scale, options_.aspect43, usable.w, usable.h);
        const Placement size = window_size(zoom, options_.aspect43);
        // Hidden until its renderer is settled: an OpenGL renderer may make
        // the window anew, and no one should see a window come and go.
        Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN;
        if (options_.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
        window_ = SDL_CreateWindow("Tangled Serpent", SDL_WINDOWPOS_CENTERED,
                                   SDL_WINDOWPOS_CENTERED, size.w, size.h, flags);
        if (!window_) return no_window(SDL_GetError());
        fullscreen_ = options_.fullscreen;
        note_fullscreen(fullscreen_);
        // The game's icon, as the desktop entry shows it.
        {
            std::vector<uint32_t> px = icon::pixels(64);
            if (SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(px.data(), 64, 64, 32, 64 * 4,
                                                                    SDL_PIXELFORMAT_ARGB8888)) {
                SDL_SetWindowIcon(window_, s);
                SDL_FreeSurface(s);
            }
        }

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
        SDL_RendererInfo info;
        keeps_picture_ = SDL_GetRendererInfo(renderer_, &info) == 0 &&
                         (info.flags & SDL_RENDERER_SOFTWARE) &&
                         !std::strcmp(info.name, "software");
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
        pads_.start();
        return "";
    }

    void close_window() {
        pads_.stop();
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
        if (video_) release_end_signals();
        if (video_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
        video_ = false;
    }

    void handle(const SDL_Event& e) {
        if (e.type == wake_event_) {
            wake_queued_ = false;
            return;
        }
        if (pads_.handle(e)) return;
        switch (e.type) {
            case SDL_QUIT:
                pc::request_exit(quit_status());
                break;
            case SDL_WINDOWEVENT:
                switch (e.window.event) {
                    case SDL_WINDOWEVENT_CLOSE:
                        pc::request_exit(0);
                        break;
                    case SDL_WINDOWEVENT_FOCUS_LOST:
                        keys_.reset();
                        focus_lost();  // a game in play pauses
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
                } else if (e.key.keysym.scancode >= SDL_SCANCODE_F8 &&
                           e.key.keysym.scancode <= SDL_SCANCODE_F10 &&
                           !(e.key.keysym.mod & (KMOD_SHIFT | KMOD_CTRL | KMOD_ALT)) &&
                           sound_key(8 + (e.key.keysym.scancode - SDL_SCANCODE_F8))) {
                    // Mute, quieter, louder: the player's, never the game's.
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
            case SDL_MOUSEBUTTONDOWN:
                if (e.button.button == SDL_BUTTON_LEFT || e.button.button == SDL_BUTTON_RIGHT)
                    mouse_at(e.button.x, e.button.y, e.button.button == SDL_BUTTON_LEFT ? 1 : 3,
                             false);
                break;
            case SDL_MOUSEMOTION:
                if (e.motion.state & SDL_BUTTON_LMASK) mouse_at(e.motion.x, e.motion.y, 1, true);
                break;
            default:
                break;
        }
    }

    // A mouse event at window point (x, y), as a cell of the page; moves of
    // a held button only when they reach another cell.
    void mouse_at(int x, int y, int button, bool moved) {
        int ww = 0, wh = 0, w = 0, h = 0;
        SDL_GetWindowSize(window_, &ww, &wh);
        SDL_GetRendererOutputSize(renderer_, &w, &h);
        const Placement p = place_picture(w, h, options_.aspect43);
        if (ww <= 0 || wh <= 0 || p.w <= 0 || p.h <= 0) return;
        const int px = x * w / ww - p.x, py = y * h / wh - p.y;
        if (px < 0 || py < 0 || px >= p.w || py >= p.h) return;
        const int cell = py * 25 / p.h * 80 + px * 80 / p.w;
        if (moved && cell == mouse_cell_) return;
        mouse_cell_ = cell;
        report_mouse({cell % 80, cell / 80, button});
    }

    void toggle_fullscreen() {
        fullscreen_ = !fullscreen_;
        SDL_SetWindowFullscreen(window_, fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
        note_fullscreen(fullscreen_);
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
        // An open pad is read every 10 ms; hot-plugging is seen within the
        // longest wait.
        return std::min(pads_.any() ? 10 : 500, frame_wait_ms());
    }

    int frame_wait_ms() {
        if (!have_frame_ || !blink_matters()) return 500;
        uint64_t now = frame_number_now();
        double frames = double(next_blink_change(now) - now);
        return std::clamp(int(frames * 1000.0 / kFrameHz) + 1, 1, 500);
    }

    // Draws what changed since the last picture: only the scan lines that
    // differ are drawn again and given to the texture (the moving wave line
    // of the menu is about a third of them), and with a renderer that keeps
    // its picture between frames only those lines are scaled into it.
    // The window's title names what the screen waits for: the picture
    // stays the PC's.
    void update_title() {
        std::string hint = window_hint();
        if (hint == title_hint_) return;
        title_hint_ = hint;
        const std::string title =
            hint.empty() ? std::string("Tangled Serpent") : "Tangled Serpent - " + hint;
        SDL_SetWindowTitle(window_, title.c_str());
    }

    void update() {
        update_title();
        if (!have_frame_) {
            if (redraw_) draw();
            return;
        }
        BlinkPhase blink = blink_matters() ? blink_phase(frame_number_now()) : BlinkPhase{};
        ScanLines lines;
        if (drawn_valid_)
            lines = changed_lines(drawn_, drawn_blink_, frame_, blink);
        else
            lines.set();
        LineRun runs[kMaxRuns];
        const int n = lines.any() ? line_runs(lines, kRunGap, runs, kMaxRuns) : 0;
        for (int i = 0; i < n; ++i) {
            render_vga_lines(frame_, font_, blink, runs[i].first, runs[i].end, &image_);
            const SDL_Rect rows{0, runs[i].first, kVgaWidth, runs[i].end - runs[i].first};
            SDL_UpdateTexture(texture_, &rows, image_.data() + runs[i].first * kVgaWidth,
                              kVgaWidth * sizeof(Pixel));
        }
        if (n > 0) {
            drawn_ = frame_;
            drawn_blink_ = blink;
            drawn_valid_ = true;
        }
        if (redraw_ || (n > 0 && !draw_runs(runs, n))) draw();
    }

    Placement picture_placement() {
        int w = 0, h = 0;
        SDL_GetRendererOutputSize(renderer_, &w, &h);
        return place_picture(w, h, options_.aspect43);
    }

    void draw() {
        redraw_ = false;
        Placement p = picture_placement();
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
        SDL_Rect dst{p.x, p.y, p.w, p.h};
        SDL_RenderCopy(renderer_, texture_, nullptr, &dst);
        SDL_RenderPresent(renderer_);
    }

    // Scales only the given lines into a picture kept from the last frame;
    // false where the whole picture must be drawn.
    bool draw_runs(const LineRun* runs, int n) {
        if (!keeps_picture_) return false;
        const Placement p = picture_placement();
        for (int i = 0; i < n; ++i)
            if (band_placement(p, runs[i].first, runs[i].end).h == 0) return false;
        for (int i = 0; i < n; ++i) {
            const Placement b = band_placement(p, runs[i].first, runs[i].end);
            const SDL_Rect src{0, runs[i].first, kVgaWidth, runs[i].end - runs[i].first};
            const SDL_Rect dst{b.x, b.y, b.w, b.h};
            SDL_RenderCopy(renderer_, texture_, &src, &dst);
        }
        SDL_RenderPresent(renderer_);
        return true;
    }

    // Changed lines closer than this are drawn as one run.
    static constexpr int kRunGap = 8;
    static constexpr int kMaxRuns = 8;

    const DisplayOptions options_;
    const Font font_;
    int mouse_cell_ = -1;  // of the last mouse event
    std::thread thread_;
    std::atomic<bool> quit_{false};
    std::atomic<bool> done_{false};  // run() has returned
    std::atomic<bool> wake_queued_{false};
    Uint32 wake_event_ = Uint32(-1);

    // Handed over by present().
    std::mutex mutex_;
    pc::Frame pending_;
    Clock::time_point pending_time_;
    bool have_pending_ = false;

    // The window's thread only.
    bool video_ = false, fullscreen_ = false, redraw_ = true;
    std::string title_hint_;
    // SDL's software renderer draws into the window's own picture, which
    // stays as it is from one frame to the next; others may not keep it.
    bool keeps_picture_ = false;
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
    SdlKeyTranslator keys_{[](uint16_t w) { push_game_key(w); }};
    SdlPads pads_{[](uint16_t w) { pc::push_key(w); }};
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

#endif  // SERPENT_HAVE_SDL2

// The X server's word on the window; see x11_errors.h.
#ifdef SERPENT_HAVE_SDL2
#include "host/sdl/x11_errors.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "platform/machine.h"

namespace host::sdl {
namespace {
thread_local bool t_window_thread = false;
}  // namespace

void mark_window_thread() {
    t_window_thread = true;
}

}  // namespace host::sdl

#if __has_include(<X11/Xlib.h>)
#include <SDL_syswm.h>
#include <dlfcn.h>

#include <X11/Xlib.h>

namespace host::sdl {
namespace {

std::atomic<unsigned long> g_window{0};  // the X window's id; 0: none watched
std::atomic<bool> g_gone{false};
::Display* g_display = nullptr;
std::atomic<XErrorHandler> g_previous{nullptr};  // read on any thread that meets an error
XIOErrorHandler g_previous_io = nullptr;
std::atomic<bool> g_lost{false};
std::atomic<bool> g_window_thread_held{false};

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

// The connection to the X server broke: the server ended, or the way to it.
// Xlib ends the program on the spot once this returns, from whichever thread
// met the loss, under the feet of the others (whose objects' destructors then
// end it with std::terminate). Instead the game ends as when its terminal
// hangs up. The window's thread, which has nothing left to do, stays here
// while the game ends by its own way; should it not within a while, or should
// the game's own thread have met the loss in a wake-up (it cannot go on from
// inside the X library), the program ends here with that status.
int on_x_io_error(::Display*) {
    static std::once_flag said;
    std::call_once(said, [] {
        g_lost = true;
        g_gone = true;
        const std::string line =
            std::string(program_invocation_short_name) + ": the display went away\n";
        [[maybe_unused]] const auto n = write(STDERR_FILENO, line.data(), line.size());
        pc::request_exit(kDisplayLostStatus);
    });
    if (t_window_thread) {
        g_window_thread_held = true;
        std::this_thread::sleep_for(std::chrono::seconds(3));
    }
    _exit(kDisplayLostStatus);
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

XIOErrorHandler set_io_handler(XIOErrorHandler h) {
    static const auto set =
        reinterpret_cast<decltype(&XSetIOErrorHandler)>(x_function("XSetIOErrorHandler"));
    return set ? set(h) : nullptr;
}

}  // namespace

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
    if (!installed) {
        g_previous = set_handler(on_x_error);
        g_previous_io = set_io_handler(on_x_io_error);
    }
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
    set_io_handler(g_previous_io);
    g_previous = nullptr;
    g_previous_io = nullptr;
    g_display = nullptr;
}

bool x_window_gone() {
    return g_gone;
}

bool x_display_lost() {
    return g_lost;
}

bool window_thread_held() {
    return g_window_thread_held;
}
}  // namespace host::sdl
#else
namespace host::sdl {
void watch_x_window(SDL_Window*) {}
void unwatch_x_window() {}
bool x_window_gone() {
    return false;
}
bool x_display_lost() {
    return false;
}
bool window_thread_held() {
    return false;
}
}  // namespace host::sdl
#endif

#endif  // SERPENT_HAVE_SDL2

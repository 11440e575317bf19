// The terminal back-end: shows the PC's text page in the terminal through
// ncursesw and turns the keys typed there into BIOS key words.
//
// ncurses is not thread-safe: after set-up a host thread reads the keys and
// handles the signals, and whoever holds the curses lock may call it. The
// platform's present() draws the cells that changed itself when the host
// thread is idle, and else leaves the frame to it, woken through a pipe.
// The process owner (host/common/process.h) routes the signals here, and
// their handler writes their number into the same pipe, so that the thread
// also restores the terminal for Ctrl+C, a hang-up or a suspend. Only a
// crash (or exit()) has the owner restore it from what this display
// registered, with nothing but async-signal-safe calls.
#include <fcntl.h>
#include <langinfo.h>
#include <linux/kd.h>
#include <poll.h>
#include <strings.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "host/tty/tty_display.h"

#include "host/common/around.h"
#include "host/common/process.h"
#include "host/common/sound_level.h"
#include "host/common/utf8.h"
#include "host/tty/keymap.h"
#include "host/tty/tty_look.h"

// After the project's headers: curses defines many short macro names.
#include <curses.h>
#include <term.h>

namespace host {
namespace {

using Clock = std::chrono::steady_clock;
using tty::ColorMode;

// ---- What the signal handlers may touch ----------------------------------------

// Bytes in the wake-up pipe besides signal numbers.
constexpr unsigned char kWakeFrame = 200;
constexpr unsigned char kWakeQuit = 201;

// Signals the host thread handles besides those that end the program
// (routed by the process owner, host/common/process.h).
const int kOtherSignals[] = {SIGTSTP, SIGCONT, SIGWINCH};

std::atomic<int> g_wake_fd{-1};        // write end of the pipe
std::atomic<bool> g_curses_on{false};  // the terminal is in the program's mode
std::atomic<bool> g_instance{false};   // one terminal display at a time
struct termios g_shell_termios;        // as the program found the terminal
char g_reset[512];                     // what leaves the program's screen mode
size_t g_reset_len = 0;

bool is_fatal_signal(unsigned char b) {
    return routed_fatal(b);
}

// A signal that ends the program, one way or the other.
bool is_end_signal(unsigned char b) {
    return b == SIGINT || b == SIGTERM || b == SIGHUP || is_fatal_signal(b);
}

void on_signal(int sig) {
    int saved = errno;
    int fd = g_wake_fd.load();
    if (fd >= 0) {
        unsigned char b = static_cast<unsigned char>(sig);
        [[maybe_unused]] ssize_t n = write(fd, &b, 1);
    }
    errno = saved;
}

// ---- The Linux console's palette ------------------------------------------------
//
// The console shows its sixteen colours from a palette that the system may
// have set to its own taste. For the run it holds the VGA's colours; the
// palette found at the start goes back on every way out, as the terminal's
// modes do. Both are worked out before they are needed, so that a signal
// handler only writes them.
char g_palette_set[512];
size_t g_palette_set_len = 0;
char g_palette_back[512];
size_t g_palette_back_len = 0;
std::atomic<bool> g_palette_on{false};

void write_all(const char* p, size_t len) {
    for (size_t off = 0; off < len;) {
        ssize_t n = write(STDOUT_FILENO, p + off, len - off);
        if (n <= 0) break;
        off += size_t(n);
    }
}

// Async-signal-safe: the console's palette as the program found it.
void palette_back_now() {
    if (g_palette_on.exchange(false)) write_all(g_palette_back, g_palette_back_len);
}

void palette_set_now() {
    if (g_palette_set_len && !g_palette_on.exchange(true))
        write_all(g_palette_set, g_palette_set_len);
}

// Async-signal-safe: leaves the alternate screen, shows the cursor and puts
// the terminal's modes back as the shell had them. The process owner calls
// it on every way out, after palette_back_now().
void terminal_modes_now() {
    if (!g_curses_on.exchange(false)) return;
    write_all(g_reset, g_reset_len);
    tcsetattr(STDIN_FILENO, TCSANOW, &g_shell_termios);
}

const char* capability(const char* name) {
    char* s = tigetstr(const_cast<char*>(name));
    return s == nullptr || s == reinterpret_cast<char*>(-1) ? nullptr : s;
}

// A capability's text with its padding ("$<5>") taken out.
std::string without_padding(const char* s) {
    std::string out;
    for (const char* p = s; p && *p; ++p) {
        if (p[0] == '$' && p[1] == '<') {
            const char* end = std::strchr(p, '>');
            if (end) {
                p = end;
                continue;
            }
        }
        out += *p;
    }
    return out;
}

void append_capability(const char* name) {
    for (char c : without_padding(capability(name)))
        if (g_reset_len + 1 < sizeof g_reset) g_reset[g_reset_len++] = c;
}

void store(const std::string& s, char* buf, size_t cap, size_t* len) {
    *len = std::min(s.size(), cap);
    std::memcpy(buf, s.data(), *len);
}

// The Linux console (and its descriptions linux-16color, linux-c, ...):
// the sequences that set its palette to the VGA's colours for the run and
// back to what it was. Terminfo's initc and oc say them where the
// description has them; the console's own sequences stand in otherwise.
void prepare_console_palette(const std::string& term) {
    g_palette_set_len = g_palette_back_len = 0;
    if (term.rfind("linux", 0) != 0) return;
    const char* initc = capability("initc");
    auto entry = [initc](int k, uint32_t rgb) {
        if (!initc) return tty::console_palette_escape(k, rgb);
        return without_padding(tiparm(initc, k, tty::terminfo_level(uint8_t(rgb >> 16)),
                                      tty::terminfo_level(uint8_t(rgb >> 8)),
                                      tty::terminfo_level(uint8_t(rgb))));
    };
    std::string set, back;
    auto vga = tty::console_vga_palette();
    for (int k = 0; k < 16; ++k) set += entry(k, vga[size_t(k)]);
    // The palette as it is now, when the terminal is a console that says;
    // else the console's default palette.
    unsigned char cmap[48];
    if (ioctl(STDOUT_FILENO, GIO_CMAP, cmap) == 0) {
        for (int k = 0; k < 16; ++k)
            back += entry(
                k, uint32_t(cmap[3 * k]) << 16 | uint32_t(cmap[3 * k + 1]) << 8 | cmap[3 * k + 2]);
    } else if (const char* oc = capability("oc")) {
        back = without_padding(oc);
    } else {
        back = "\x1b]R";  // the console's own palette reset (console_codes(4))
    }
    store(set, g_palette_set, sizeof g_palette_set, &g_palette_set_len);
    store(back, g_palette_back, sizeof g_palette_back, &g_palette_back_len);
}

bool is_utf8_locale() {
    const char* cs = nl_langinfo(CODESET);
    return cs && (!strcasecmp(cs, "UTF-8") || !strcasecmp(cs, "utf8"));
}

// The terminal description to start with: the one TERM names, or its
// direct-colour sibling when COLORTERM, or the RGB or Tc flag of TERM's own
// description, says the terminal takes 24-bit colours but the description's
// colour count does not.
std::string terminal_name() {
    const char* term = std::getenv("TERM");
    if (!term || !*term) return "";
    const char* ct = std::getenv("COLORTERM");
    bool direct_said = ct && (std::strcmp(ct, "truecolor") == 0 || std::strcmp(ct, "24bit") == 0);
    struct Description {
        int colours = -1;
        bool rgb = false;
    };
    auto describe = [](const char* name) {
        Description d;
        int err = 0;
        if (setupterm(const_cast<char*>(name), STDOUT_FILENO, &err) != OK) return d;
        d.colours = tigetnum(const_cast<char*>("colors"));
        d.rgb = tigetflag(const_cast<char*>("RGB")) > 0 || tigetflag(const_cast<char*>("Tc")) > 0;
        del_curterm(cur_term);
        return d;
    };
    Description own = describe(term);
    if (!direct_said && !own.rgb) return term;
    auto colours_of = [&](const char* name) { return describe(name).colours; };
    if (own.colours >= 0x1000000) return term;
    std::string base(term);
    base = base.substr(0, base.find('-'));
    std::string direct = base + "-direct";
    if (colours_of(direct.c_str()) >= 0x1000000) return direct;
    return term;
}

// Why the terminal of this type cannot show the page, or "" when it can. A
// type that terminfo does not know is found out here rather than by the
// screen library, which keeps memory of its failed start. A terminal that
// cannot address the cursor (TERM=dumb, say) would show a blank screen that
// still takes keys.
std::string terminal_unusable(const std::string& term) {
    int err = 0;
    if (setupterm(const_cast<char*>(term.c_str()), STDOUT_FILENO, &err) != OK)
        return err == -1 ? "there is no terminfo database to describe it"
                         : "terminfo has no description of it";
    bool cup = capability("cup") != nullptr;
    del_curterm(cur_term);
    return cup ? "" : "it cannot move the cursor to a place on the screen";
}

// ---- Colour pairs ---------------------------------------------------------------

// ncurses draws a cell in a numbered pair of colours. With 24-bit colours
// and the per-row colour 0 there are far more combinations over time than
// pairs, so pairs are handed out by use: a pair no displayed cell uses any
// more may be given new colours.
class Pairs {
  public:
    void reset(int limit) {
        limit_ = limit;
        by_colours_.clear();
        colours_.assign(size_t(std::max(limit, 1)), ~uint64_t{0});
        uses_.assign(size_t(std::max(limit, 1)), 0);
        next_new_ = 1;
        sweep_ = 1;
    }
    void forget_uses() { std::fill(uses_.begin(), uses_.end(), 0); }
    int get(uint32_t fg, uint32_t bg) {
        uint64_t key = uint64_t(fg) << 32 | bg;
        if (auto it = by_colours_.find(key); it != by_colours_.end()) return it->second;
        int pair = 0;
        if (next_new_ < limit_) {
            pair = next_new_++;
        } else {
            for (int tries = 1; tries < limit_ && !pair; ++tries) {
                int p = sweep_;
                sweep_ = sweep_ + 1 < limit_ ? sweep_ + 1 : 1;
                if (uses_[size_t(p)] == 0) pair = p;
            }
            if (!pair) return 0;  // every pair on screen: the default colours
            by_colours_.erase(colours_[size_t(pair)]);
        }
        if (init_extended_pair(pair, int(fg), int(bg)) == ERR) return 0;
        colours_[size_t(pair)] = key;
        by_colours_[key] = pair;
        return pair;
    }
    void use(int pair, int delta) {
        if (pair > 0) uses_[size_t(pair)] += delta;
    }

  private:
    int limit_ = 0, next_new_ = 1, sweep_ = 1;
    std::unordered_map<uint64_t, int> by_colours_;
    std::vector<uint64_t> colours_;
    std::vector<int> uses_;
};

// ---- The display ----------------------------------------------------------------

// A press and its release read together come as one click.
constexpr mmask_t kMouseLeft = BUTTON1_PRESSED | BUTTON1_CLICKED;
constexpr mmask_t kMouseRight = BUTTON3_PRESSED | BUTTON3_CLICKED;

class TtyDisplay final : public Display {
  public:
    bool start(std::string* error);
    ~TtyDisplay() override;
    void present(const pc::Frame& frame) override;

  private:
    bool same_picture(const pc::Frame& a, const pc::Frame& b) const;
    void wake(unsigned char what);
    void run();
    void on_wake_byte(unsigned char b);
    void read_keys();
    void draw();
    void draw_too_small();
    void full_redraw();
    void end_curses();
    void focus_reports(bool on);
    void draw_hint(int top);
    void suspend();
    void resume();
    bool end_signal_follows();
    [[noreturn]] void end_by_signal(int sig);
    void ask_to_end(int sig);
    void resize();
    void redraw_all();
    void update_hold();
    void set_held(bool held);

    // ncurses and everything below "The host thread's own": the host
    // thread holds it while it does anything but wait, and present() draws
    // a frame itself when it gets it at once.
    std::mutex curses_;

    // Shared between present() and the host thread.
    std::mutex mutex_;
    pc::Frame pending_, handed_;
    bool have_pending_ = false, have_handed_ = false;
    bool held_ = false;  // the game waits in present() until the page can be shown
    std::condition_variable unheld_;

    int pipe_[2] = {-1, -1};
    std::thread thread_;
    std::atomic<bool> quit_{false};
    std::string old_ctype_;
    bool handlers_installed_ = false;

    // Set up before the thread starts; read-only afterwards.
    SCREEN* screen_ = nullptr;
    ColorMode mode_ = ColorMode::Ansi16;
    bool row_colours_ = false;  // enough pairs for colour 0 per row

    // The host thread's own, and present()'s while it holds curses_.
    pc::Frame frame_;
    bool have_frame_ = false;
    tty::Looks shown_;
    pc::Frame shown_frame_;  // the text and scan lines that shown_ was worked out from
    bool shown_valid_ = false;
    std::string shown_hint_;  // the hint on the row below the picture
    bool hint_valid_ = false;
    std::array<int, tty::kCells> cell_pair_{};
    Pairs pairs_;
    int cursor_ = -1;
    int small_cols_ = -1, small_rows_ = -1;  // the size the message was drawn for
    bool too_small_ = false;                 // for the page: the game is held
    bool suspended_ = false, ended_ = false, stdin_open_ = true;
    Clock::time_point exit_deadline_{};
    int exit_code_ = 0;
};

bool TtyDisplay::start(std::string* error) {
    auto fail = [&](std::string why) {
        if (error) *error = std::move(why);
        return false;
    };
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO))
        return fail("the terminal display needs a terminal on standard input and output");
    if (tcgetattr(STDIN_FILENO, &g_shell_termios) != 0)
        return fail(std::string("cannot read the terminal's settings: ") + std::strerror(errno));
    std::string term = terminal_name();
    if (term.empty()) return fail("TERM is not set: the terminal's type is unknown");

    if (pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0)
        return fail(std::string("cannot make a pipe: ") + std::strerror(errno));
    g_wake_fd = pipe_[1];

    // The glyphs of code page 437 need a Unicode locale; the terminal is
    // almost certainly UTF-8 even where the environment names none.
    const char* ctype = std::setlocale(LC_CTYPE, nullptr);
    old_ctype_ = ctype ? ctype : "C";
    std::setlocale(LC_CTYPE, "");
    if (!is_utf8_locale()) std::setlocale(LC_CTYPE, "C.UTF-8");

    // Routed before ncurses starts, which then leaves these signals to us:
    // the ending ones and those of a stop, a resume and a resize come to
    // the host thread through the pipe. The terminal's modes and the
    // console's palette go back on every way out, a crash included. (A
    // program that asks for it, the level editor, has Ctrl+\ end it as the
    // other signals do, after it has kept its work.)
    handlers_installed_ = true;
    route_signals(on_signal, kOtherSignals, true);
    on_every_exit(Restore::ConsolePalette, palette_back_now);
    on_every_exit(Restore::TerminalModes, terminal_modes_now);

    if (std::string why = terminal_unusable(term); !why.empty())
        return fail("cannot use the terminal of type '" + term + "': " + why);
    screen_ = newterm(term.c_str(), stdout, stdin);
    if (!screen_) return fail("cannot use the terminal of type '" + term + "'");
    set_term(screen_);
    g_curses_on = true;

    cbreak();  // Ctrl+C and Ctrl+Z keep sending their signals
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    intrflush(stdscr, FALSE);
    // The library would look for typed keys while it draws (a poll for
    // each few lines, and the output sent ahead of each poll, in pieces):
    // keys are read here right after each frame, so a frame goes out whole.
    typeahead(-1);
    if (!std::getenv("ESCDELAY")) set_escdelay(25);
    for (int i = 0; i < kCommonKeySequenceCount; ++i) {
        const KeySequence& k = kCommonKeySequences[i];
        if (key_defined(k.sequence) == 0) define_key(k.sequence, k.code);
    }
    define_key(kFocusInSequence, kKeyFocusIn);
    define_key(kFocusOutSequence, kKeyFocusOut);
    // Ctrl+S, Ctrl+Q, Ctrl+V and Ctrl+O are keys too, not flow control.
    struct termios t;
    if (tcgetattr(STDIN_FILENO, &t) == 0) {
        t.c_iflag &= ~tcflag_t(IXON | IXOFF);
        t.c_lflag &= ~tcflag_t(IEXTEN);
        tcsetattr(STDIN_FILENO, TCSADRAIN, &t);
        def_prog_mode();
    }

    // Until the screen has once been left and taken up again, the library
    // sends its output at every move of the cursor, a dozen writes a frame
    // where one would do (and each write to a terminal costs a switch to
    // the kernel's worker that passes it on). Left and taken up again here,
    // before anything is shown (and before the colours start, whose reset
    // would go out with it), the library keeps a frame's output together.
    endwin();
    refresh();

    int pair_limit = 1;
    if (!has_colors() || start_color() == ERR) {
        mode_ = ColorMode::Mono;
    } else if (COLORS >= 256) {
        mode_ = COLORS >= 0x1000000 ? ColorMode::Direct : ColorMode::Cube256;
        pair_limit = COLOR_PAIRS;
        row_colours_ = COLOR_PAIRS >= tty::kCells + 256;
    } else {
        mode_ = COLORS >= 16 ? ColorMode::Ansi16 : ColorMode::Ansi8;
        pair_limit = COLOR_PAIRS;
    }
    pairs_.reset(pair_limit);

    g_reset_len = 0;
    for (const char* cap : {"op", "sgr0", "cnorm", "rmkx", "rmcup"}) append_capability(cap);

    prepare_console_palette(term);

    // Mouse reports take the terminal's own selection away: only on request.
    if (mouse_wanted()) {
        // Releases too: a release outside the mask holds up the library's
        // output until the next key.
        mousemask(kMouseLeft | kMouseRight | BUTTON1_RELEASED | BUTTON3_RELEASED, nullptr);
        mouseinterval(0);
        // A crash's restore switches the reports off too.
        char* xm = tigetstr("XM");
        if (xm && xm != reinterpret_cast<char*>(-1))
            if (const char* off = tiparm(xm, 0))
                for (; *off && g_reset_len + 1 < sizeof g_reset; ++off)
                    g_reset[g_reset_len++] = *off;
    }
    // A terminal that reports its focus (most do, on request; one that does
    // not ignores the request): a lost focus pauses a game in play. The
    // restore after a crash switches the reports off too.
    focus_reports(true);
    for (const char* off = kFocusReportsOff; *off && g_reset_len + 1 < sizeof g_reset; ++off)
        g_reset[g_reset_len++] = *off;
    curs_set(0);
    erase();
    refresh();
    palette_set_now();
    update_hold();
    hold_stderr();
    thread_ = std::thread([this] { run(); });
    return true;
}

TtyDisplay::~TtyDisplay() {
    if (thread_.joinable()) {
        quit_ = true;
        wake(kWakeQuit);
        thread_.join();
    } else if (screen_) {
        end_curses();  // set-up failed half way: the thread never started
    }
    if (screen_) delscreen(screen_);
    if (handlers_installed_) {
        release_signals();
        forget_restore(Restore::TerminalModes);
        forget_restore(Restore::ConsolePalette);
    }
    g_wake_fd = -1;
    for (int fd : pipe_)
        if (fd >= 0) close(fd);
    if (!old_ctype_.empty()) std::setlocale(LC_CTYPE, old_ctype_.c_str());
    g_instance = false;
}

bool TtyDisplay::same_picture(const pc::Frame& a, const pc::Frame& b) const {
    return a.page == b.page && a.cursor_shape == b.cursor_shape && a.cursor_row == b.cursor_row &&
           a.cursor_col == b.cursor_col && (!row_colours_ || a.color0 == b.color0);
}

void TtyDisplay::present(const pc::Frame& frame) {
    std::unique_lock lock(mutex_);
    // While the terminal is too small for the page, the game stands still
    // here, at its next frame, as a stop with Ctrl+Z holds it: nothing it
    // does goes unseen. Its keys do not reach it meanwhile (read_keys).
    unheld_.wait(lock, [this] { return !held_; });
    // Most frames repeat the last one (a menu waiting for a key): they cost
    // the host thread nothing.
    if (have_handed_ && same_picture(frame, handed_)) return;
    handed_ = frame;
    have_handed_ = true;
    // Drawn here, when the host thread is not busy with the terminal (a
    // key, a signal): a frame then costs no wake-up of that thread. (Taken
    // without waiting: the host thread takes mutex_ while it holds curses_.)
    if (std::unique_lock curses(curses_, std::try_to_lock); curses.owns_lock()) {
        have_pending_ = false;  // this frame is newer
        frame_ = frame;
        have_frame_ = true;
        draw();
        return;
    }
    pending_ = frame;
    if (!have_pending_) {
        have_pending_ = true;
        wake(kWakeFrame);
    }
}

void TtyDisplay::wake(unsigned char what) {
    [[maybe_unused]] ssize_t n = write(pipe_[1], &what, 1);
}

void TtyDisplay::run() {
    give_thread_signal_stack();
    std::unique_lock curses(curses_);
    draw();  // a terminal too small from the start says so at once
    for (;;) {
        curses.unlock();
        int timeout = -1;
        if (ended_) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(exit_deadline_ -
                                                                              Clock::now());
            if (left.count() <= 0) _exit(exit_code_);  // the program did not end when asked
            timeout = int(left.count());
        }
        bool keys = stdin_open_ && !ended_ && !suspended_;
        pollfd fds[3] = {{pipe_[0], POLLIN, 0},
                         {keys ? STDIN_FILENO : -1, POLLIN, 0},
                         {held_stderr_fd(), POLLIN, 0}};
        int n = poll(fds, 3, timeout);
        curses.lock();
        if (n < 0 && errno != EINTR) break;
        if (n <= 0) continue;
        if (fds[0].revents & POLLIN) {
            unsigned char buf[64];
            ssize_t got;
            while ((got = read(pipe_[0], buf, sizeof buf)) > 0) {
                // A shell's kill sends its signal and then SIGCONT, which
                // may come out first: the end goes before the resume.
                ssize_t end = 0;
                while (end < got && !is_end_signal(buf[end])) ++end;
                if (end < got) on_wake_byte(buf[end]);
                for (ssize_t i = 0; i < got; ++i)
                    if (i != end) on_wake_byte(buf[i]);
            }
        }
        if (fds[2].revents & POLLIN) take_held_stderr();
        if (quit_) break;
        if (keys && (fds[1].revents & POLLIN)) read_keys();
        if (keys && (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL))) {
            // The terminal is gone (its window closed, the connection
            // dropped). Whoever owned it may not pass its hang-up signal
            // on to us, so end as that signal would have.
            stdin_open_ = false;
            if (!ended_) on_wake_byte(SIGHUP);
        }
        bool fresh = false;
        {
            std::lock_guard lock(mutex_);
            if (have_pending_) {
                frame_ = pending_;
                have_pending_ = false;
                have_frame_ = fresh = true;
            }
        }
        if (fresh) draw();
    }
    if (!ended_) end_curses();
}

void TtyDisplay::on_wake_byte(unsigned char b) {
    switch (b) {
        case kWakeFrame:
        case kWakeQuit:
            return;  // looked at by the loop
        case SIGINT:
        case SIGTERM:
        case SIGHUP:
            // A hang-up comes twice when a terminal closes (from its shell
            // and from the kernel): the second must not cut short what the
            // program keeps on its way out. Asked twice otherwise, it ends
            // at once.
            if (ended_ && b == SIGHUP) return;
            if (ended_) _exit(status_of_signal(b));
            ask_to_end(b);
            return;
        case SIGTSTP:
            suspend();
            return;
        case SIGCONT:
            resume();
            return;
        case SIGWINCH:
            resize();
            return;
        default:
            if (!is_fatal_signal(b)) return;
            if (!signals_ask_to_end()) end_by_signal(b);
            if (!ended_) ask_to_end(b);  // the program ends by it itself
            return;
    }
}

void TtyDisplay::ask_to_end(int sig) {
    if (!suspended_) end_curses();  // else the shell has it already
    ended_ = true;
    exit_code_ = status_of_signal(sig);
    exit_deadline_ = Clock::now() + std::chrono::seconds(2);
    pc::request_exit(exit_code_);
    set_held(false);  // to its end
}

void TtyDisplay::end_by_signal(int sig) {
    if (!suspended_ && !ended_) end_curses();  // else the shell has it already
    release_stderr();
    std::string msg = std::string(program_invocation_short_name) + ": stopped by signal " +
                      std::to_string(sig) + " (" + signal_name(sig) +
                      "); the terminal has been restored\n";
    [[maybe_unused]] ssize_t n = write(STDERR_FILENO, msg.data(), msg.size());
    // The default action ends the whole program, as if we had never been
    // there.
    signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
    _exit(status_of_signal(sig));  // not reached
}

void TtyDisplay::read_keys() {
    wint_t wc;
    for (;;) {
        int r = get_wch(&wc);
        if (r == ERR) break;
        TermKey key{int(wc), r == KEY_CODE_YES, false};
        if (key.is_key_code && (key.code == kKeyFocusIn || key.code == kKeyFocusOut)) {
            if (key.code == kKeyFocusOut && !too_small_) focus_lost();
            continue;
        }
        // Mute, quieter, louder: the player's, never the game's.
        if (key.is_key_code && key.code >= KEY_F(8) && key.code <= KEY_F(10) &&
            sound_key(8 + (key.code - KEY_F(8))))
            continue;
        if (key.is_key_code && key.code == KEY_RESIZE) {
            // The library has taken the new size already (see resize()).
            redraw_all();
            continue;
        }
        if (key.is_key_code && key.code == KEY_MOUSE) {
            MEVENT m;
            if (getmouse(&m) == OK && (m.bstate & (kMouseLeft | kMouseRight)))
                report_mouse({m.x - (COLS - tty::kCols) / 2, m.y - (LINES - tty::kRows) / 2,
                              m.bstate & kMouseLeft ? 1 : 3});
            continue;
        }
        if (!key.is_key_code && wc == 0x1B) {
            // The library has waited its escape delay for a sequence; a key
            // that followed within it came with Alt.
            wint_t next;
            int r2 = get_wch(&next);
            if (r2 != ERR) key = TermKey{int(next), r2 == KEY_CODE_YES, true};
        }
        if (too_small_) continue;  // the game is held: typed blind, dropped
        KeyWords words = key_words(key);
        for (int i = 0; i < words.count; ++i) push_game_key(words.word[i]);
    }
}

void TtyDisplay::full_redraw() {
    shown_valid_ = false;
    small_cols_ = small_rows_ = -1;
    cursor_ = -1;
    erase();
    clearok(curscr, TRUE);
    cell_pair_.fill(0);
    pairs_.forget_uses();
}

void TtyDisplay::draw_too_small() {
    if (small_cols_ == COLS && small_rows_ == LINES) return;
    full_redraw();
    small_cols_ = COLS;
    small_rows_ = LINES;
    curs_set(0);
    std::string msg[] = {
        "The terminal is too small.",
        "It needs at least 80x25 (columns x rows);",
        "it has " + std::to_string(COLS) + "x" + std::to_string(LINES) + ".",
        "Please make it larger.",
    };
    int top = std::max(0, (LINES - 4) / 2);
    for (int i = 0; i < 4 && top + i < LINES; ++i) {
        const std::string& s = msg[i];
        int x = std::max(0, (COLS - int(s.size())) / 2);
        mvaddnstr(top + i, x, s.c_str(), std::max(0, COLS - x));
    }
    refresh();
}

void TtyDisplay::draw() {
    if (suspended_ || ended_) return;
    if (COLS < tty::kCols || LINES < tty::kRows) {
        draw_too_small();
        return;
    }
    if (!have_frame_) return;
    if (small_cols_ >= 0) full_redraw();  // the page is back
    int top = (LINES - tty::kRows) / 2, left = (COLS - tty::kCols) / 2;
    if (!shown_valid_) hint_valid_ = false;
    draw_hint(top);

    if (!row_colours_) frame_.color0.fill(pc::Rgb6{0, 0, 0});
    // A text row whose characters, attributes and scan lines are those of
    // the frame shown last looks as it did: only the others are worked
    // out, compared cell by cell, and the cells that changed handed on.
    constexpr int kRowBytes = 2 * tty::kCols, kRowLines = 400 / tty::kRows;
    cchar_t run[tty::kCols];
    tty::CellLook looks[tty::kCols];
    for (int row = 0; row < tty::kRows; ++row) {
        if (shown_valid_ &&
            std::memcmp(frame_.page.data() + kRowBytes * row,
                        shown_frame_.page.data() + kRowBytes * row, kRowBytes) == 0 &&
            std::equal(frame_.color0.begin() + kRowLines * row,
                       frame_.color0.begin() + kRowLines * (row + 1),
                       shown_frame_.color0.begin() + kRowLines * row))
            continue;
        tty::row_looks(frame_, mode_, row, looks);
        tty::CellLook* shown = shown_.data() + tty::kCols * row;
        // Runs of changed cells in a row go out in one call.
        for (int x = 0; x < tty::kCols;) {
            if (shown_valid_ && looks[x] == shown[x]) {
                ++x;
                continue;
            }
            int first = x, count = 0;
            for (; x < tty::kCols && !(shown_valid_ && looks[x] == shown[x]); ++x, ++count) {
                const tty::CellLook& l = looks[x];
                const size_t i = size_t(tty::kCols * row + x);
                int pair = mode_ == ColorMode::Mono ? 0 : pairs_.get(l.fg, l.bg);
                pairs_.use(cell_pair_[i], -1);
                pairs_.use(pair, +1);
                cell_pair_[i] = pair;
                attr_t attrs =
                    (l.bold ? A_BOLD : 0) | (l.blink ? A_BLINK : 0) | (l.reverse ? A_REVERSE : 0);
                wchar_t text[2] = {wchar_t(l.glyph), 0};
                setcchar(&run[count], text, attrs, 0, &pair);
                shown[x] = l;
            }
            mvadd_wchnstr(top + row, left + first, run, count);
        }
    }
    shown_frame_.page = frame_.page;
    shown_frame_.color0 = frame_.color0;
    shown_valid_ = true;

    int vis = tty::cursor_visibility(frame_.cursor_shape);
    if (frame_.cursor_row >= tty::kRows || frame_.cursor_col >= tty::kCols) vis = 0;
    if (vis != cursor_) {
        if (curs_set(vis) == ERR && vis == 2) curs_set(1);
        cursor_ = vis;
    }
    if (vis) move(top + frame_.cursor_row, left + frame_.cursor_col);
    refresh();
}

void TtyDisplay::focus_reports(bool on) {
    const char* s = on ? kFocusReportsOn : kFocusReportsOff;
    [[maybe_unused]] ssize_t n = write(STDOUT_FILENO, s, std::strlen(s));
}

// What the screen waits for, on the row below the picture, where the
// terminal has one: the picture itself stays the PC's.
void TtyDisplay::draw_hint(int top) {
    if (LINES <= tty::kRows) return;
    const std::string hint = current_hint();
    if (hint_valid_ && hint == shown_hint_) return;
    const int row = top + tty::kRows;
    move(row, 0);
    clrtoeol();
    std::wstring wide;
    std::u32string chars;
    if (utf8::decode(hint, &chars))
        for (char32_t c : chars) wide.push_back(wchar_t(c));
    if (int(wide.size()) > COLS) wide.resize(size_t(COLS));
    if (!wide.empty())
        mvaddnwstr(row, (COLS - int(wide.size())) / 2, wide.c_str(), int(wide.size()));
    shown_hint_ = hint;
    hint_valid_ = true;
}

void TtyDisplay::end_curses() {
    g_curses_on = false;
    TtouBlocked ttou;
    focus_reports(false);
    endwin();
    palette_back_now();
    release_stderr();
}

void TtyDisplay::suspend() {
    if (ended_ || suspended_) return;
    end_curses();
    suspended_ = true;
    // Stop the way the terminal's suspend key would have; SIGCONT resumes.
    signal(SIGTSTP, SIG_DFL);
    kill(getpid(), SIGTSTP);
}

void TtyDisplay::resume() {
    if (ended_) return;
    if (suspended_) {
        if (pid_t fg = tcgetpgrp(STDIN_FILENO); fg > 0 && fg != getpgrp()) {
            // Sent on in the background: by bg, or by a shell's kill, which
            // sends its signal and then this one. The terminal is the
            // shell's. Unless told to end, stop again until brought to the
            // foreground, as the terminal would stop us at the first change
            // of its modes.
            if (end_signal_follows()) return;
            kill(getpid(), SIGTTOU);
            return;
        }
        reroute(SIGTSTP);
        suspended_ = false;
        g_curses_on = true;
        hold_stderr();
        reset_prog_mode();
        // Cursor keys in the mode the key descriptions are for, before the
        // next key arrives rather than at the next read.
        keypad(stdscr, TRUE);
        focus_reports(true);
    }
    // The shell, or whoever stopped the program, has drawn over the screen.
    resize();
    // The library's set-up after a stop resets the console's palette: the
    // run's palette goes out after it.
    if (g_palette_set_len && !g_palette_on) {
        refresh();
        palette_set_now();
    }
}

bool TtyDisplay::end_signal_follows() {
    // The two signals may be handled on two threads at once, in either
    // order: give the other one a moment.
    auto until = Clock::now() + std::chrono::milliseconds(50);
    for (;;) {
        unsigned char buf[64];
        ssize_t got;
        while ((got = read(pipe_[0], buf, sizeof buf)) > 0) {
            for (ssize_t i = 0; i < got; ++i) {
                if (is_end_signal(buf[i])) {
                    on_wake_byte(buf[i]);
                    return true;
                }
                // Anything else can wait for the next resume: that draws
                // everything afresh and takes the newest frame.
            }
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
        if (left.count() <= 0) return false;
        pollfd p = {pipe_[0], POLLIN, 0};
        poll(&p, 1, int(left.count()));
    }
}

void TtyDisplay::resize() {
    if (ended_ || suspended_) return;
    // The library also queues a KEY_RESIZE when the size has changed.
    struct winsize ws;
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0 &&
        is_term_resized(ws.ws_row, ws.ws_col))
        resizeterm(ws.ws_row, ws.ws_col);
    redraw_all();
}

void TtyDisplay::redraw_all() {
    if (ended_ || suspended_) return;
    update_hold();
    full_redraw();
    draw();
}

void TtyDisplay::update_hold() {
    too_small_ = COLS < tty::kCols || LINES < tty::kRows;
    set_held(too_small_ && !ended_);
}

void TtyDisplay::set_held(bool held) {
    {
        std::lock_guard lock(mutex_);
        if (held_ == held) return;
        held_ = held;
    }
    if (!held) unheld_.notify_all();
}

}  // namespace

std::unique_ptr<Display> make_tty_display(std::string* error) {
    if (g_instance.exchange(true)) {
        if (error) *error = "a terminal display is already open";
        return nullptr;
    }
    auto d = std::make_unique<TtyDisplay>();
    if (!d->start(error)) return nullptr;  // the destructor undoes what was done
    return d;
}

const Backend kTtyBackend{
    "tty",
    [](const DisplayOptions&, std::string* error) { return make_tty_display(error); },
    nullptr,
};

}  // namespace host

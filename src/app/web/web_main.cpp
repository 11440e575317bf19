// The game in a browser page (the program; its back-end is src/host/web):
// the same system code on the same emulated PC
// as the serpent program, in the platform's single-threaded real time, with
// the page as display, keyboard and loudspeaker.
//
// The page hands over its query as the arguments ("music=off",
// "module=NAME", "lang=de|en"). The game directory is /game, kept in the
// browser's storage; the bundled levels, song and console font are in
// /bundle.
#include <dirent.h>
#include <emscripten.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/game_dir.h"
#include "app/session.h"
#include "app/watch.h"
#include "frontend/highscor.h"
#include "frontend/mainmenu.h"
#include "frontend/settings.h"
#include "host/around.h"
#include "host/messages.h"
#include "host/pad.h"
#include "host/sound_level.h"
#include "host/web/web_display.h"
#include "host/web/web_keys.h"
#include "host/web/web_page.h"
#include "music/mod.h"
#include "music/snd_mod.h"
#include "replay/keep.h"
#include "platform/machine.h"
#include "platform/sound.h"

namespace {

constexpr const char* kGameDir = "/game";
constexpr const char* kBundleDir = "/bundle";
constexpr const char* kFontFile = "/bundle/font/default8x16.psf";

// A module named in the address: a plain name of a file in the game
// directory (as Load files puts them there), nothing else: no path, no
// device, no name the game could not hold.
bool plain_file_name(const std::string& n) {
    if (n.empty() || n.size() > 64 || n == "." || n == "..") return false;
    return std::all_of(n.begin(), n.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '.' || c == '_' || c == '-';
    });
}

// Why the module did not load, in a few words: the same words as the
// game's in a terminal.
std::string module_failure() {
    char text[400];
    ModFailureText(text, sizeof text);
    return text;
}

class WebSound final : public pc::SoundOutput {
  public:
    void play(const uint8_t* samples, size_t count, uint32_t rate, pc::Clocks) override {
        if (host::loudness() >= 100) {
            serpent_audio_push(samples, count, rate);
            return;
        }
        scaled_.assign(samples, samples + count);  // the player's volume
        host::scale_u8(scaled_.data(), int(count));
        serpent_audio_push(scaled_.data(), count, rate);
    }

  private:
    std::vector<uint8_t> scaled_;
};

std::unique_ptr<host::web::WebDisplay> g_display;

}  // namespace

extern "C" {

// A key press on the page (a key event's `code` and `key`, modifiers as
// bits: 1 Shift, 2 Ctrl, 4 Alt). Returns 1 when it was the game's key.
EMSCRIPTEN_KEEPALIVE int serpent_key(const char* code, const char* key, int mods) {
    const uint16_t w =
        host::web::key_word({code, key, (mods & 1) != 0, (mods & 2) != 0, (mods & 4) != 0});
    if (!w) return 0;
    host::push_game_key(w);
    return 1;
}

// The keys around the game: F8 mute, F9 quieter, F10 louder. Returns 1 when
// it took the key.
EMSCRIPTEN_KEEPALIVE int serpent_sound_key(int function_key) {
    return host::sound_key(function_key) ? 1 : 0;
}

// The page lost the focus (another tab, another window): a game in play
// pauses with the game's own pause box.
EMSCRIPTEN_KEEPALIVE void serpent_focus_lost() {
    host::focus_lost();
}

// What the current screen waits for, in UTF-8, for the line under the
// picture ("" for nothing).
EMSCRIPTEN_KEEPALIVE const char* serpent_hint() {
    static std::string hint;
    hint = host::current_hint();
    return hint.c_str();
}

// The loudness in percent, and whether it is muted, for the page to show.
EMSCRIPTEN_KEEPALIVE int serpent_volume() {
    return host::volume();
}
EMSCRIPTEN_KEEPALIVE int serpent_muted() {
    return host::muted() ? 1 : 0;
}

// A gamepad's button `button` (the standard layout's number) went down.
EMSCRIPTEN_KEEPALIVE int serpent_pad_button(int button) {
    if (button < 0 || button >= host::kPadButtonCount) return 0;
    const uint16_t w = host::pad_button_word(host::PadButton(button));
    if (w) pc::push_key(w);
    return w != 0;
}

// Gamepad `pad`'s left stick is at (x, y): a key when it comes to point
// another way.
EMSCRIPTEN_KEEPALIVE int serpent_pad_stick(int pad, double x, double y) {
    static host::PadDirection last[4];
    const uint16_t w = host::stick_moved(&last[pad & 3], float(x), float(y));
    if (w) pc::push_key(w);
    return w != 0;
}

// Where the picture goes on a `w` x `h` area: four ints at `out`.
EMSCRIPTEN_KEEPALIVE void serpent_place(int w, int h, int aspect43, int* out) {
    const host::Placement p = host::place_picture(w, h, aspect43 != 0);
    out[0] = p.x, out[1] = p.y, out[2] = p.w, out[3] = p.h;
}

// The frame last put on the canvas, for the page's tests: the page's 4000
// bytes, the cursor shape (2 bytes, little-endian), row, column, the colour
// 0 of the 400 scan lines (3 bytes each) and the frame number (8 bytes).
EMSCRIPTEN_KEEPALIVE const uint8_t* serpent_frame_dump(int* size) {
    static std::vector<uint8_t> out;
    out.clear();
    if (!g_display) {
        *size = 0;
        return nullptr;
    }
    const pc::Frame& f = g_display->shown();
    out.insert(out.end(), f.page.begin(), f.page.end());
    out.push_back(uint8_t(f.cursor_shape));
    out.push_back(uint8_t(f.cursor_shape >> 8));
    out.push_back(f.cursor_row);
    out.push_back(f.cursor_col);
    for (const pc::Rgb6& c : f.color0) out.insert(out.end(), {c.r, c.g, c.b});
    for (int i = 0; i < 8; ++i) out.push_back(uint8_t(f.number >> (8 * i)));
    *size = int(out.size());
    return out.data();
}

}  // extern "C"

int main(int argc, char** argv) {
    bool music = true;
    std::string module;
    std::string watched;  // a replay to watch instead of the menu
    std::optional<host::messages::Language> language;
    bool hints = true;
    std::string steer;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "music=off") music = false;
        if (a.rfind("module=", 0) == 0) module = a.substr(7);
        if (a.rfind("replay=", 0) == 0) watched = a.substr(7);
        if (a.rfind("lang=", 0) == 0) language = host::messages::parse(a.substr(5));
        if (a.rfind("volume=", 0) == 0) host::set_volume(std::atoi(a.c_str() + 7));
        if (a == "hints=off") hints = false;
        if (a.rfind("steer=", 0) == 0) steer = a.substr(6) == "hjkl" ? "khjl" : a.substr(6);
    }
    std::string notes;
    // The game directory gets what it lacks of the bundled game, as the
    // player's game directory does natively: a file that is there stays.
    app::FillResult filled;
    std::string fill_error;
    if (!app::fill_game_dir(kGameDir, kBundleDir, app::Fill::Everything, &filled, &fill_error))
        notes += "The game directory is not complete: " + fill_error + ".\n";
    std::string added;
    for (const std::string& name : filled.added) added += name + "\n";
    if (!added.empty()) serpent_store_files(added.c_str(), 1);
    const std::string song = filled.song.empty() ? app::first_song(kBundleDir) : filled.song;
    if (chdir(kGameDir) != 0) notes += "The game directory cannot be entered.\n";
    if (!module.empty() && !plain_file_name(module)) {
        std::string shown = module.substr(0, 60);
        for (char& c : shown)
            if (static_cast<unsigned char>(c) < 32) c = '?';
        if (module.size() > 60) shown += "...";
        serpent_game_over(1, ("Cannot load the module '" + shown +
                              "': ?module= takes only the name of a file in the game directory "
                              "(loaded there with Load files).\n")
                                 .c_str());
        return 1;
    }
    if (module.empty()) module = song;

    std::string error;
    auto font = host::load_psf_file(kFontFile, &error);
    if (!font) {
        serpent_game_over(1, ("The console font is missing from the site: " + error).c_str());
        return 1;
    }

    WebSound sound;  // outlives the session, which plays on it
    app::Session session({.mode = pc::TimeMode::SingleThread});
    host::set_hints(hints, language.value_or(host::messages::Language::German));
    host::set_steer_keys(steer);
    host::set_sound_keys(true);
    if (!host::messages::use(language.value_or(host::messages::Language::German), &error))
        notes +=
            "The game's screens are in German: their translations are damaged (" + error + ").\n";
    // The display outlives the session: the page keeps its last picture.
    g_display = std::make_unique<host::web::WebDisplay>(*font);
    session.show(*g_display);
    g_display->present(pc::snapshot());

    // A replay named in the address (or just loaded) is watched instead.
    if (!watched.empty()) {
        pc::set_yield_hook([](uint32_t max_us) { serpent_sleep((max_us + 999) / 1000); });
        std::string outcome;
        replay::Replay r;
        std::vector<std::vector<uint8_t>> levels;
        int status = 1;
        if (!plain_file_name(watched)) {
            outcome = "?replay= takes only the name of a file in the game directory";
        } else if (!load_watch(watched.c_str(), &r, &levels, &outcome)) {
            outcome = "The replay " + watched + " cannot be played: " + outcome;
        } else {
            const bool with_music = music && !module.empty();
            if (with_music) session.play(sound);
            status = session.run([&] {
                return watch_replay(r, levels, with_music ? module.c_str() : nullptr, &outcome);
            });
        }
        g_display->present(pc::snapshot());
        session.end();
        serpent_game_over(status, (outcome + "\n").c_str());
        return status;
    }

    // A new entry is stored in the browser before the game goes on, under
    // the lock that the page's tabs share.
    highscor_save_hook = [](int16_t phase) { serpent_table_save(phase); };
    // Every game is recorded; its replays are stored with the game's other
    // files once they are written.
    replay::Keeper keeper(replay::RecordingSetup{replay::Mode::SingleThread, replay::Host::Page});
    size_t replays_stored = 0;
    auto store_replays = [&keeper, &replays_stored] {
        if (keeper.written() == replays_stored) return;
        replays_stored = keeper.written();
        std::string names;
        if (DIR* d = opendir(".")) {
            while (const dirent* e = readdir(d)) {
                const std::string n = e->d_name;
                if (n.size() > 4 && n.ends_with(".TSR") && n.find('.') == n.size() - 4)
                    names += n + "\n";
            }
            closedir(d);
        }
        // The game does not wait for the storage: a replay is no reason to.
        if (!names.empty()) serpent_store_files_soon(names.c_str());
    };
    pc::set_yield_hook([&store_replays](uint32_t max_us) {
        store_replays();
        serpent_sleep((max_us + 999) / 1000);
    });

    // The game's command line, as the launcher makes it: the song, or
    // nothing for a silent run.
    std::vector<char*> args{argv[0]};
    if (music && !module.empty()) args.push_back(module.data());
    args.push_back(nullptr);
    if (args.size() > 2) session.play(sound);

    const int status = session.run([&args] { return Main(int16_t(args.size() - 1), args.data()); });
    if (status == 1 && args.size() > 2) {
        notes += "Cannot load the module '" + module + "': " + module_failure() + ".\n";
    } else if (highscor_load == 1 && highscor_save_error != 0) {
        notes += std::string("The high scores could not be saved (") +
                 std::strerror(highscor_save_error) + ").\n";
    }
    for (const std::string& line : keeper.notes()) notes += line + ".\n";
    store_replays();
    highscor_save_hook = nullptr;
    g_display->present(pc::snapshot());
    session.end();
    serpent_game_over(status, notes.c_str());
    return status;
}

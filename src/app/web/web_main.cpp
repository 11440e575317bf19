// The game in a browser page (the program; its back-end is src/host/web):
// the same system code on the same emulated PC
// as the serpent program, in the platform's single-threaded real time, with
// the page as display, keyboard and loudspeaker.
//
// The page hands over its query as the arguments ("music=off",
// "module=NAME", "lang=de|en"; "watch=NAME" for a replay the page fetched
// into /watch, beside its levels). The game directory is /game, kept in the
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

#include "app/backends.h"
#include "app/game_dir.h"
#include "app/session.h"
#include "app/watch.h"
#include "frontend/highscor.h"
#include "frontend/mainmenu.h"
#include "frontend/settings.h"
#include "host/common/around.h"
#include "host/common/cp437.h"
#include "host/common/messages.h"
#include "host/common/sound_level.h"
#include "host/web/web_page.h"
#include "host/web/web_sound.h"
#include "music/mod.h"
#include "music/snd_mod.h"
#include "replay/keep.h"
#include "platform/machine.h"
#include "platform/sound.h"

namespace {

constexpr const char* kGameDir = "/game";
constexpr const char* kBundleDir = "/bundle";
constexpr const char* kWatchDir = "/watch";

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

}  // namespace

int main(int argc, char** argv) {
    bool music = true;
    std::string module;
    std::string watched;    // a replay to watch instead of the menu
    std::string watch_dir;  // where it is: the game directory when empty
    std::optional<host::messages::Language> language;
    bool hints = true;
    std::string steer;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "music=off") music = false;
        if (a.rfind("module=", 0) == 0) module = a.substr(7);
        if (a.rfind("replay=", 0) == 0) watched = a.substr(7), watch_dir.clear();
        if (a.rfind("watch=", 0) == 0) watched = a.substr(6), watch_dir = kWatchDir;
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
    // The display outlives the session: the page keeps its last picture,
    // and the page's tests read it (serpent_frame_dump).
    static std::unique_ptr<host::Display> display;
    display = app::find_backend("web")->open_display(host::DisplayOptions{}, &error);
    if (!display) {
        serpent_game_over(1, ("The console font is missing from the site: " + error).c_str());
        return 1;
    }

    host::web::WebSound sound;  // outlives the session, which plays on it
    app::Session session({.mode = pc::TimeMode::SingleThread});
    host::set_hints(hints, language.value_or(host::messages::Language::German));
    host::set_steer_keys(steer);
    host::set_sound_keys(true);
    if (!host::messages::use(language.value_or(host::messages::Language::German), &error))
        notes +=
            "The game's screens are in German: their translations are damaged (" + error + ").\n";
    session.show(*display);
    display->present(pc::snapshot());

    // A replay named in the address (or just loaded) is watched instead.
    if (!watched.empty()) {
        pc::set_yield_hook([](uint32_t max_us) { serpent_sleep((max_us + 999) / 1000); });
        std::string outcome;
        replay::Replay r;
        std::vector<std::vector<uint8_t>> levels;
        int status = 1;
        if (!plain_file_name(watched)) {
            outcome = "?replay= takes only the name of a file in the game directory";
        } else if (!load_watch((watch_dir.empty() ? watched : watch_dir + "/" + watched).c_str(),
                               &r, &levels, &outcome)) {
            outcome = "The replay " + watched + " cannot be played: " + outcome;
        } else {
            const bool with_music = music && !module.empty();
            if (with_music) session.play(sound);
            status = session.run([&] {
                return watch_replay(r, levels, with_music ? module.c_str() : nullptr, &outcome);
            });
        }
        display->present(pc::snapshot());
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
    // A game that entered the table: the page may offer it to its
    // leaderboard.
    keeper.on_entry = [](const replay::KeptEntry& e) {
        auto utf8 = [](const std::string& cp437) {
            std::string out;
            for (const char c : cp437) out += host::cp437::to_utf8(uint8_t(c));
            return out;
        };
        serpent_entry_saved(utf8(e.name).c_str(), utf8(e.sign).c_str(), e.file.c_str());
    };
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
    display->present(pc::snapshot());
    session.end();
    serpent_game_over(status, notes.c_str());
    return status;
}

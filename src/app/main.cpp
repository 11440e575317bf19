// serpent: the game on the emulated PC, shown in the terminal or a window.
//
// Our own options (all starting with "--") are taken out first; what is left
// is the game's command line as the DOS program had it.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/backends.h"
#include "app/game_dir.h"
#include "app/leaderboard.h"
#include "app/options.h"
#include "app/player_settings.h"
#include "app/session.h"
#include "frontend/highscor.h"
#include "frontend/settings.h"
#include "frontend/mainmenu.h"
#include "game/play.h"
#include "host/common/around.h"
#include "host/common/audio.h"
#include "host/common/backend.h"
#include "host/common/messages.h"
#include "host/common/process.h"
#include "host/common/sound_level.h"
#include "music/mod.h"
#include "music/snd_mod.h"
#include "platform/machine.h"
#include "replay/keep.h"
#include "app/watch.h"

namespace {

// What the command line says; each setting it leaves out comes from the
// settings file.
struct Settings {
    app::options::GameOptions given;  // given.words: the game's own command line
    bool window = false;
    bool display_given = false;
    host::DisplayOptions display;
};

bool have_terminal() {
    return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
}

// The settings for this run: the command line's over the file's.
void apply_settings(const app::PlayerSettings& file, Settings* s) {
    app::options::GameOptions& g = s->given;
    s->display_given = g.display.given;
    s->window = g.display.window;
    if (!s->display_given && file.display != app::PlayerSettings::Display::Auto) {
        s->window = file.display == app::PlayerSettings::Display::Sdl;
        s->display_given = true;
    }
    if (!s->display_given) s->window = !have_terminal();
    s->display.scale = g.display.scale.value_or(file.scale);
    s->display.aspect43 = g.aspect.value_or(file.aspect);
    s->display.fullscreen = g.fullscreen.value_or(file.fullscreen);
    if (!g.language) g.language = file.language;
    if (!g.music) g.music = file.music;
    if (!g.volume) g.volume = file.volume;
    if (!g.hints) g.hints = file.hints;
    if (!g.steer) g.steer = file.steer;
    if (!g.leaderboard) g.leaderboard = file.leaderboard;
    // Music off: a silent run, as the game's command line without a module.
    if (!*g.music) g.words.clear();
}

// `path` from where the game was started, when it names a file there: the
// game then plays in another directory. Anything else is left to be found
// there.
std::string from_here(const std::string& path) {
    struct stat st;
    if (path.empty() || path[0] == '/' || stat(path.c_str(), &st) != 0) return path;
    std::error_code ec;
    const std::filesystem::path whole = std::filesystem::absolute(path, ec);
    return ec ? path : whole.string();
}

// Where the game plays: the current directory; a level pack (--game-dir),
// given a table when it has none; or, with the bundled game (--data), the
// player's game directory, filled first with what it lacks of it. Without
// a module of the player's own the bundled song is put on the game's
// command line (with --data). Returns -1 to go on, else the status to end
// with at once.
int enter_game_dir(app::options::GameOptions* g, std::vector<std::string>* notes) {
    std::string dir = g->game_dir;
    const bool own = dir.empty() && !g->data.empty();
    if (own) {
        dir = app::player_game_dir();
        if (dir.empty()) {
            std::fputs(
                "serpent: --data: there is no game directory: neither SERPENT_GAME_DIR, "
                "XDG_DATA_HOME nor HOME is set\n",
                stderr);
            return 1;
        }
    }
    if (dir.empty()) return -1;
    const std::string data = from_here(g->data);
    if (!data.empty()) {
        struct stat st;
        const int err = stat(data.c_str(), &st) != 0 ? errno : S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
        if (err) {
            std::fprintf(stderr, "serpent: --data: the bundled game is not in %s: %s\n",
                         data.c_str(), std::strerror(err));
            return 2;
        }
    }
    if (!g->words.empty()) g->words[0] = from_here(g->words[0]);
    g->replay = from_here(g->replay);
    std::string song, error;
    app::FillResult filled;
    bool table_made = true;
    if (own) {
        if (!app::fill_game_dir(dir, data, app::Fill::Everything, &filled, &error)) {
            std::fprintf(stderr, "serpent: %s\n", error.c_str());
            return 1;
        }
        song = filled.song;
    } else {
        table_made = app::fill_game_dir(dir, "", app::Fill::TableOnly, &filled, &error);
    }
    if (chdir(dir.c_str()) != 0) {
        std::fprintf(stderr, "serpent: %s: cannot play in %s: %s\n", own ? "--data" : "--game-dir",
                     dir.c_str(), std::strerror(errno));
        return 2;
    }
    if (!table_made) notes->push_back("serpent: " + error + ", so no high scores were kept");
    if (!own && !data.empty()) {
        // A pack's own song, else the bundled one.
        song = app::first_song(".");
        if (song.empty() && !(song = app::first_song(data)).empty()) song = data + "/" + song;
        if (!song.empty() && song[0] != '/') song = from_here(song);
    }
    if (g->words.empty() && !song.empty()) g->words.push_back(song);
    return -1;
}

// Why the module named on the command line did not load, in a few words.
std::string module_failure() {
    char text[400];
    ModFailureText(text, sizeof text);
    return text;
}

bool have_env(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

// Nowhere to show the game at all: no terminal to draw in, and nothing a
// window could open on. Said here, since the window's own message would
// point to the terminal.
bool nowhere_to_show(const Settings& s) {
    return !s.display_given && !have_terminal() && !have_env("DISPLAY") &&
           !have_env("WAYLAND_DISPLAY") && !have_env("SDL_VIDEODRIVER");
}

// The four signature bytes as text, anything but printable ASCII in hex.
std::string printable(const char* sig) {
    std::string out;
    for (int i = 0; i < 4; ++i) {
        const unsigned char c = static_cast<unsigned char>(sig[i]);
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", c);
        out += (c >= 0x20 && c < 0x7F) ? std::string(1, static_cast<char>(c)) : std::string(hex);
    }
    return out;
}

// What the music could not do as asked: a signature the player does not
// know, and card settings the card does not answer at.
void note_music(const char* path, bool have_device, std::vector<std::string>* notes) {
    if (nomusic == 0 && ModSignatureKnown == 0)
        notes->push_back(std::string("serpent: the module '") + path + "' has the signature '" +
                         printable(ModSignature) +
                         "', which is not one this player knows (M.K., M!K!, FLT4, 4CHN); it was "
                         "played as a four-channel module, which may sound wrong");
    if (have_device && (SB_PORT != 0x220 || SB_IRQ != 5 || SB_DMA != 1))
        notes->push_back(
            "serpent: the sound card answers at port 544 (220h), IRQ 5, DMA 1, not at " +
            std::to_string(SB_PORT) + " " + std::to_string(SB_IRQ) + " " + std::to_string(SB_DMA) +
            ", so there was no music; leave out PORT IRQ DMA, or give 544 5 1");
}

// What `name` is when it is no regular file, in a few words ("a directory",
// "a link to /dev/null, a character device"), or "" for a file.
std::string not_a_file(const char* name, const struct stat& st) {
    std::string what;
    if (S_ISDIR(st.st_mode))
        what = "a directory";
    else if (S_ISFIFO(st.st_mode))
        what = "a FIFO";
    else if (S_ISCHR(st.st_mode))
        what = "a character device";
    else if (S_ISBLK(st.st_mode))
        what = "a block device";
    else if (S_ISSOCK(st.st_mode))
        what = "a socket";
    else
        return "";
    struct stat lst;
    char target[PATH_MAX];
    if (lstat(name, &lst) == 0 && S_ISLNK(lst.st_mode)) {
        const ssize_t n = readlink(name, target, sizeof target - 1);
        if (n > 0) {
            target[n] = 0;
            return std::string("a link to ") + target + ", " + what;
        }
    }
    return what;
}

// What the player can do about a file the game may not write: chmod only
// helps the file's owner (or the superuser).
std::string write_advice(const struct stat& st, const std::string& chmod_what) {
    if (geteuid() != 0 && st.st_uid != geteuid())
        return "it belongs to another user (uid " + std::to_string(st.st_uid) +
               "), so only they or an administrator can make it writable; or put a copy of your "
               "own in its place";
    return "make it writable: chmod u+w " + chmod_what;
}

// A level file that grants nobody write access counts as missing to the
// game, which then ends the game before it without a word. Names the first
// one, or says that there is no first level at all.
void note_levels(std::vector<std::string>* notes) {
    for (int nr = 0; nr <= 999; ++nr) {
        char name[16];
        std::snprintf(name, sizeof name, "LEVEL%03d.LVL", nr);
        struct stat st;
        if (stat(name, &st) != 0) {
            if (nr == 0)
                notes->push_back(
                    "serpent: there is no LEVEL000.LVL in this directory, so there was no level "
                    "to play; start the game where its level files are");
            return;
        }
        if (const std::string what = not_a_file(name, st); !what.empty()) {
            notes->push_back(std::string("serpent: ") + name + " is " + what +
                             ", not a level file, and the game took it for a missing level; put "
                             "a level file there (serpent-tools level compile makes one)");
            return;
        }
        const bool writable =
            (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) && access(name, W_OK) == 0;
        if (!writable) {
            notes->push_back(std::string("serpent: ") + name +
                             " may not be written, and the game takes such a level file for a "
                             "missing one; " +
                             write_advice(st, "LEVEL*.LVL"));
            return;
        }
    }
}

// Why the high scores were not kept, when the player might expect them to be.
void note_high_scores(std::vector<std::string>* notes) {
    const std::string table = kHighScoreFile;
    struct stat st;
    const bool exists = stat(kHighScoreFile, &st) == 0;
    if (highscor_load == 0 && highscor_load_error != 0 && highscor_load_error != ENOENT) {
        std::string what = exists ? not_a_file(kHighScoreFile, st) : "";
        if (!what.empty())
            notes->push_back("serpent: " + table + " is " + what +
                             ", not a high-score table, so no high scores were shown or kept; "
                             "put a table file in its place (rm " +
                             table + "; serpent-tools highscore init " + table + ")");
        else
            notes->push_back("serpent: " + table + " cannot be opened for writing (" +
                             std::strerror(highscor_load_error) +
                             "), so no high scores were shown or kept; " +
                             (exists ? write_advice(st, table) : std::string("check the file")));
    }
    if (highscor_load == 1 && highscor_save_error != 0) {
        std::string why;
        if (highscor_save_error == EACCES)
            why = table +
                  " may no longer be written (its permissions changed while the game ran), so "
                  "the new entry was not kept";
        else if (highscor_save_error == EWOULDBLOCK)
            why = "another program kept " + table +
                  " locked for more than 5 seconds, so the new entry was not kept";
        else
            why = "the high scores could not be saved to " + table + " (" +
                  std::strerror(highscor_save_error) + ")";
        notes->push_back("serpent: " + why + "; the file still holds the table from before");
    }
}

}  // namespace

int main(int argc, char** argv) {
    host::ignore_broken_output();

    Settings settings;
    app::options::GameOptions& given = settings.given;
    if (const int status = app::options::parse_game(argc, argv, &given); status >= 0) return status;
    std::vector<std::string> notes;  // printed once the terminal is ours again
    if (const int status = enter_game_dir(&given, &notes); status >= 0) return status;
    // The settings file: a line it cannot read is named at the end; a
    // missing file is made with the defaults, for the player to find.
    const std::string settings_path = app::settings_path();
    std::vector<std::string> warnings;
    const app::PlayerSettings file = app::read_settings(settings_path, &warnings);
    for (const std::string& w : warnings) notes.push_back("serpent: settings: " + w);
    // (Where it cannot be made, as in a home that is not the player's, the
    // game goes on without a word: nothing was asked of it.)
    if (struct stat st;
        !settings_path.empty() && stat(settings_path.c_str(), &st) != 0 && errno == ENOENT) {
        std::string ignored;
        app::write_settings(settings_path, file, &ignored);
    }
    // The leaderboard: the option's address, else the environment's, else
    // the setting's; a game is sent only where one is named.
    given.leaderboard = app::leaderboard_address(
        given.leaderboard, std::getenv("SERPENT_LEADERBOARD"), file.leaderboard);
    apply_settings(file, &settings);
    host::set_volume(*given.volume);
    host::set_steer_keys(*given.steer);
    host::set_sound_keys(true);

    if (given.practice_level > 0) {
        char first[24];
        std::snprintf(first, sizeof first, "LEVEL%03d.LVL", given.practice_level - 1);
        struct stat st;
        if (stat(first, &st) != 0) {
            std::fprintf(stderr, "serpent: --level %d: there is no %s here to start at\n",
                         given.practice_level, first);
            return 2;
        }
        PracticeLevel = static_cast<int16_t>(given.practice_level);
    }
    // The game's command line as the DOS program had it.
    std::vector<char*> game_args{argv[0]};
    for (std::string& word : given.words) game_args.push_back(word.data());
    game_args.push_back(nullptr);
    const int game_argc = static_cast<int>(game_args.size()) - 1;
    const bool wants_music = game_argc == 2 || game_argc == 5;
    const char* module = wants_music ? game_args[1] : nullptr;
    // The module is read once, before anything is shown, whether or not
    // there is a device to play it on: a file that is no module fails the
    // same way everywhere, and a pipe or FIFO is read only this once.
    if (wants_music && ReadModFile(module) != 0) {
        std::fprintf(stderr, "serpent: cannot load the module '%s': %s\n", module,
                     module_failure().c_str());
        return 1;
    }
    // A replay to watch, and its levels, are read before anything is shown.
    replay::Replay watched;
    std::vector<std::vector<uint8_t>> watched_levels;
    if (!given.replay.empty()) {
        std::string why;
        if (!load_watch(given.replay.c_str(), &watched, &watched_levels, &why)) {
            std::fprintf(stderr, "serpent: %s: %s\n", given.replay.c_str(), why.c_str());
            return 1;
        }
    }

    if (nowhere_to_show(settings)) {
        std::fputs(
            "serpent: cannot show the game: standard input and output are not a terminal, and "
            "there is no display for a window (DISPLAY and WAYLAND_DISPLAY are not set); start "
            "it in a terminal or in a desktop session\n",
            stderr);
        return 1;
    }

    std::string language_error;
    const host::messages::Language language =
        given.language.value_or(host::messages::from_environment());
    host::set_hints(*given.hints, language);
    if (!host::messages::use(language, &language_error))
        notes.push_back(
            "serpent: the game's screens are in German: the catalog of their "
            "translations is damaged (" +
            language_error + ")");

    app::Session session({.mode = pc::TimeMode::Real});
    std::string error;
    std::unique_ptr<host::Display> display;
    bool in_window = false;
    if (settings.window) {
        display = app::find_backend("sdl")->open_display(settings.display, &error);
        in_window = display != nullptr;
        if (!display && have_terminal()) {
            std::fprintf(stderr, "serpent: no window (%s); using the terminal\n", error.c_str());
            error.clear();
            display = app::find_backend("tty")->open_display(settings.display, &error);
        }
    } else {
        display = app::find_backend("tty")->open_display(settings.display, &error);
    }
    if (!session.show(std::move(display))) {
        session.end();
        std::fprintf(stderr, "serpent: cannot show the game: %s\n", error.c_str());
        return 1;
    }

    // Without a sound device the card stays silent and the game runs without
    // music, as it did on a PC without a card.
    // A run without a module leaves the device alone: no sound thread waking
    // a hundred times a second for nothing.
    if (wants_music) {
        std::string audio_error;
        std::unique_ptr<host::Audio> audio = app::find_backend("sdl")->open_audio(&audio_error);
        if (audio)
            session.play(std::move(audio));
        else
            notes.push_back("serpent: no sound (" + audio_error + "); the game ran without music");
    }

    int status;
    if (!given.replay.empty()) {
        std::string outcome;
        status =
            session.run([&] { return watch_replay(watched, watched_levels, module, &outcome); });
        if (!outcome.empty()) notes.push_back(outcome);
        FreeModFile();
        session.end();
        for (const std::string& line : notes) std::fprintf(stderr, "%s\n", line.c_str());
        return status;
    }

    // Every game is recorded; the game directory keeps the replays. A
    // practice game (--level) is not: its replay would start at level 1,
    // and no practice may reach a table or a leaderboard.
    std::optional<replay::Keeper> keeper;
    if (PracticeLevel == 0)
        keeper.emplace(replay::RecordingSetup{
            replay::Mode::Real, in_window ? replay::Host::Window : replay::Host::Terminal});
    // A game that entered the table goes to the player's leaderboard, in
    // the background; the answer is told after the game.
    std::optional<app::LeaderboardSender> sender;
    if (keeper && !given.leaderboard->empty()) {
        if (std::string why; app::LeaderboardSender::usable(*given.leaderboard, &why)) {
            sender.emplace(*given.leaderboard);
            keeper->on_entry = [&sender](const replay::KeptEntry& e) { sender->send(e); };
        } else {
            notes.push_back("serpent: no game was sent to the leaderboard: " + why);
        }
    }

    status = session.run([&] {
        const int ended = Main(static_cast<int16_t>(game_argc > SHRT_MAX ? SHRT_MAX : game_argc),
                               game_args.data());
        if (ended == 1) {
            notes.push_back(std::string("serpent: cannot load the module '") + module +
                            "': " + module_failure());
        } else {
            if (wants_music) note_music(module, session.has_sound(), &notes);
            note_levels(&notes);
            note_high_scores(&notes);
        }
        if (keeper) notes.insert(notes.end(), keeper->notes().begin(), keeper->notes().end());
        return ended;
    });

    // What the keys changed in the game sticks: the volume and the window's
    // full screen (the mute is for the moment). What the command line set
    // is for this run only.
    const int fullscreen = host::fullscreen_state();
    const bool fullscreen_changed =
        fullscreen >= 0 && (fullscreen == 1) != settings.display.fullscreen;
    if (host::volume() != *given.volume || fullscreen_changed) {
        app::PlayerSettings kept = file;
        if (host::volume() != *given.volume) kept.volume = host::volume();
        if (fullscreen_changed) kept.fullscreen = fullscreen == 1;
        if (!settings_path.empty()) {
            std::string error;
            if (!app::write_settings(settings_path, kept, &error))
                notes.push_back("serpent: the settings could not be kept: " + error);
        }
    }

    FreeModFile();
    session.end();
    if (sender) {
        // The answers, with the terminal the player's again: a game ended by
        // a signal waits only a moment for them.
        if (keeper) keeper->on_entry = nullptr;
        if (sender->pending() > 0 && status < 128)
            std::fprintf(stderr, "serpent: waiting for the leaderboard's answer...\n");
        for (const std::string& line : sender->finish(status < 128 ? 35000 : 1000))
            notes.push_back(line);
    }
    for (const std::string& line : notes) std::fprintf(stderr, "%s\n", line.c_str());
    return status;
}

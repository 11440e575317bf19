// The player's settings file: what each line gives, the warnings for the
// ones that cannot be read, and the file the game writes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/player_settings.h"

using app::PlayerSettings;

namespace {

// The name given here is what a warning starts with, followed by the line number, as in
// "settings.ini:3: ".
PlayerSettings parse(const std::string& text, std::vector<std::string>* warnings) {
    return app::parse_settings(text, "settings.ini", warnings);
}

TEST(PlayerSettings, EachKeyAndItsValues) {
    std::vector<std::string> w;
    const PlayerSettings s = parse(
        "# a comment\n"
        "\n"
        "display = sdl\n"
        "  scale=3  \n"
        "aspect = on\n"
        "fullscreen = yes\n"
        "music = off\n"
        "volume = 40\n"
        "language = en\n"
        "hints = off\n"
        "steer = hjkl\n"
        "leaderboard = https://example.org/scores\n",
        &w);
    // The message after << is evaluated only when the check fails, so w[0] is not touched while
    // the list is empty.
    EXPECT_TRUE(w.empty()) << w[0];
    EXPECT_EQ(s.display, PlayerSettings::Display::Sdl);
    EXPECT_EQ(s.scale, 3);
    EXPECT_TRUE(s.aspect);
    EXPECT_TRUE(s.fullscreen);
    EXPECT_FALSE(s.music);
    EXPECT_EQ(s.volume, 40);
    EXPECT_EQ(s.language, host::messages::Language::English);
    EXPECT_FALSE(s.hints);
    // The file gives hjkl in the order left, down, up, right, while the setting keeps up first, so
    // the letters are rearranged and not copied.
    EXPECT_EQ(s.steer, "khjl");  // up, left, down, right
    EXPECT_EQ(s.leaderboard, "https://example.org/scores");
    EXPECT_EQ(parse("", &w), PlayerSettings{}) << "the defaults";
}

TEST(PlayerSettings, ABrokenLineIsNamedAndLeftOut) {
    struct Case {
        const char* line;
        // Only a part of the warning; the place at its start and the "left out" are checked apart
        // for every case.
        const char* says;
    };
    const Case cases[] = {
        {"scale = 17", "scale takes auto or a whole number from 1 to 16, not \"17\""},
        {"scale = 2x", "scale takes"},
        {"volume = -1", "volume takes a whole number from 0 to 100"},
        {"music = maybe", "music takes on or off"},
        {"display = x11", "display takes auto, tty or sdl"},
        {"language = fr", "language takes auto, de or en"},
        {"steer = wasdq", "steer takes"},
        {"steer = aaaa", "steer takes"},
        {"leaderboard = ftp://x", "leaderboard takes"},
        {"colour = red", "no setting is called \"colour\""},
        {"just words", "not a \"key = value\" line"},
        {"\xff\xfe = \x01", "no setting is called"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> w;
        // The broken line comes third, after a good line and a comment, so the expected number 3
        // shows that comment lines are counted too.
        const PlayerSettings s = parse(std::string("volume = 30\n# note\n") + c.line + "\n", &w);
        // Stops the test here on a wrong count, because the checks below read w[0].
        ASSERT_EQ(w.size(), 1u) << c.line;
        // Searching backwards from position 0 can match only at the very start, so this is a
        // "starts with" test.
        EXPECT_EQ(w[0].rfind("settings.ini:3: ", 0), 0u) << w[0];
        EXPECT_NE(w[0].find(c.says), std::string::npos) << w[0];
        EXPECT_NE(w[0].find("left out"), std::string::npos) << w[0];
        // Every field but the volume must equal its default, so a refused value may not leak into
        // the result.
        PlayerSettings want;
        want.volume = 30;  // the good lines still count
        EXPECT_EQ(s, want) << c.line;
    }
}

TEST(PlayerSettings, TheWrittenFileReadsBackAsItWasAndIsDocumented) {
    PlayerSettings s;
    s.display = PlayerSettings::Display::Tty;
    s.scale = 5;
    s.fullscreen = true;
    s.volume = 70;
    s.language = host::messages::Language::German;
    s.steer = "wasd";
    s.leaderboard = "http://127.0.0.1:8080";
    const std::string text = app::settings_text(s);
    std::vector<std::string> w;
    EXPECT_EQ(parse(text, &w), s);
    EXPECT_TRUE(w.empty());
    EXPECT_EQ(parse(app::settings_text(PlayerSettings{}), &w), PlayerSettings{});
    EXPECT_TRUE(w.empty());
    // Every key is explained by a comment above it.
    std::istringstream lines(text);
    std::string line, before;
    // A setting needs its comment on the line directly above: a blank line between them, or a
    // setting on the very first line, fails the check.
    while (std::getline(lines, line)) {
        if (!line.empty() && line[0] != '#') {
            EXPECT_EQ(before.rfind("# ", 0), 0u) << line;
        }
        before = line;
    }
    // Writing undoes the rearranging done on reading: the stored khjl goes out as hjkl again.
    s.steer = "khjl";
    EXPECT_NE(app::settings_text(s).find("steer = hjkl\n"), std::string::npos);
}

class SettingsFile : public ::testing::Test {
  protected:
    void SetUp() override {
        // A writable array, since mkdtemp puts the folder's real name over the X's in place.
        char tmpl[] = "/tmp/serpent-settings-XXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        dir_ = tmpl;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string dir_;
};

TEST_F(SettingsFile, WhereItIs) {
    const char* old_config = std::getenv("XDG_CONFIG_HOME");
    const char* old_home = std::getenv("HOME");
    // Copied before the first setenv, which may invalidate what getenv returned. The old pointers
    // are afterwards only compared with null, to tell an unset variable from an empty one.
    const std::string keep_config = old_config ? old_config : "",
                      keep_home = old_home ? old_home : "";
    setenv("XDG_CONFIG_HOME", "/c", 1);
    setenv("HOME", "/h", 1);
    EXPECT_EQ(app::settings_path(), "/c/tangled-serpent/settings.ini");
    setenv("XDG_CONFIG_HOME", "relative", 1);  // not a path: ignored
    EXPECT_EQ(app::settings_path(), "/h/.config/tangled-serpent/settings.ini");
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(app::settings_path(), "/h/.config/tangled-serpent/settings.ini");
    unsetenv("HOME");
    EXPECT_EQ(app::settings_path(), "");
    // The environment belongs to the whole process, so later tests would see the changes. Both
    // variables are unset by now, so one that was unset at the start needs nothing more.
    if (old_config) setenv("XDG_CONFIG_HOME", keep_config.c_str(), 1);
    if (old_home) setenv("HOME", keep_home.c_str(), 1);
}

TEST_F(SettingsFile, WrittenWholeInANewFolderAndReadBack) {
    // Neither a nor b exists yet, so the write has to create both folders.
    const std::string path = dir_ + "/a/b/settings.ini";
    PlayerSettings s;
    s.volume = 20;
    std::string error;
    ASSERT_TRUE(app::write_settings(path, s, &error)) << error;
    std::vector<std::string> w;
    EXPECT_EQ(app::read_settings(path, &w), s);
    EXPECT_TRUE(w.empty());
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir_ + "/a/b")) {
        (void)e;
        ++files;
    }
    EXPECT_EQ(files, 1) << "no temporary file left";
    // A missing file: the defaults, no word.
    EXPECT_EQ(app::read_settings(dir_ + "/none.ini", &w), PlayerSettings{});
    EXPECT_TRUE(w.empty());
    // A folder where the file should be: the defaults and a warning.
    EXPECT_EQ(app::read_settings(dir_, &w), PlayerSettings{});
    EXPECT_EQ(w.size(), 1u);
    // A folder that takes no file: the reason, and the old file stays.
    chmod((dir_ + "/a/b").c_str(), 0500);
    s.volume = 90;
    // The superuser may write whatever the mode bits say, so the refusal can be checked only for
    // other users.
    if (geteuid() != 0) {
        EXPECT_FALSE(app::write_settings(path, s, &error));
        EXPECT_FALSE(error.empty());
        w.clear();
        // Still 20 and not 90: the failed write must not have touched the earlier file.
        EXPECT_EQ(app::read_settings(path, &w).volume, 20);
    }
    // Without write permission on the folder, TearDown could not delete the file in it.
    chmod((dir_ + "/a/b").c_str(), 0700);
}

}  // namespace

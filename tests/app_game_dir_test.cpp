// The fill of a game directory from the bundled game: a fresh directory
// gets everything, a file that is there stays whatever it is, and a
// directory that takes no file says so and keeps what it has.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/game_dir.h"
#include "frontend/highscor.h"
#include "frontend/settings.h"

namespace fs = std::filesystem;

namespace {

class GameDir : public testing::Test {
  protected:
    void SetUp() override {
        char name[] = "/tmp/serpent-game-dir-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        root_ = name;
        bundle_ = root_ + "/bundle";
        fs::create_directory(bundle_);
        write(bundle_ + "/LEVEL000.LVL", "level zero");
        write(bundle_ + "/LEVEL001.LVL", "level one");
        write(bundle_ + "/SONG.MOD", "a song");
        write(bundle_ + "/ANOTHER.MOD", "another song");
        write(bundle_ + "/LEVEL1.LVL", "not a level name");
        write(bundle_ + "/README", "not the game's");
    }
    void TearDown() override {
        std::error_code ec;
        fs::permissions(root_ + "/game", fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(root_);
    }
    static void write(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static std::vector<std::string> names(const std::string& dir) {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename());
        std::sort(out.begin(), out.end());
        return out;
    }
    std::string root_, bundle_;
};

TEST_F(GameDir, AFreshDirectoryGetsTheWholeBundledGame) {
    const std::string dir = root_ + "/game/sub";  // neither exists yet
    app::FillResult r;
    std::string error;
    ASSERT_TRUE(app::fill_game_dir(dir, bundle_, app::Fill::Everything, &r, &error)) << error;
    EXPECT_EQ(names(dir), (std::vector<std::string>{"ANOTHER.MOD", "HIGHSCOR.DAT", "LEVEL000.LVL",
                                                    "LEVEL001.LVL", "SONG.MOD"}));
    EXPECT_EQ(r.added, (std::vector<std::string>{"ANOTHER.MOD", "LEVEL000.LVL", "LEVEL001.LVL",
                                                 "SONG.MOD", "HIGHSCOR.DAT"}));
    EXPECT_EQ(r.song, "ANOTHER.MOD");
    EXPECT_EQ(read(dir + "/LEVEL001.LVL"), "level one");
    // An empty table: eight entries of nothing, as the game reads it.
    ASSERT_EQ(fs::file_size(dir + "/HIGHSCOR.DAT"), size_t(kHighScoreBytes));
    uint8_t table[kHighScoreBytes];
    FILE* f = std::fopen((dir + "/HIGHSCOR.DAT").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    fread_chiffre(table, kHighScoreBytes, f, kHighScoreKey);
    std::fclose(f);
    EXPECT_EQ(std::count(table, table + kHighScoreBytes, 0), kHighScoreBytes);
}

TEST_F(GameDir, WhatThePlayerHasStays) {
    const std::string dir = root_ + "/game";
    fs::create_directory(dir);
    write(dir + "/LEVEL000.LVL", "my level");
    write(dir + "/HIGHSCOR.DAT", "my scores");
    // A link to a table kept elsewhere, not there at the moment.
    fs::create_symlink(root_ + "/shared/HIGHSCOR.DAT", dir + "/LEVEL001.LVL");
    app::FillResult r;
    std::string error;
    ASSERT_TRUE(app::fill_game_dir(dir, bundle_, app::Fill::Everything, &r, &error)) << error;
    EXPECT_EQ(r.added, (std::vector<std::string>{"ANOTHER.MOD", "SONG.MOD"}));
    EXPECT_EQ(read(dir + "/LEVEL000.LVL"), "my level");
    EXPECT_EQ(read(dir + "/HIGHSCOR.DAT"), "my scores");
    EXPECT_TRUE(fs::is_symlink(dir + "/LEVEL001.LVL"));
    EXPECT_FALSE(fs::exists(root_ + "/shared"));

    // A level pack gets a table and nothing else; a pack that is not there
    // is not made.
    const std::string pack = root_ + "/pack";
    fs::create_directory(pack);
    write(pack + "/LEVEL000.LVL", "pack level");
    ASSERT_TRUE(app::fill_game_dir(pack, bundle_, app::Fill::TableOnly, &r, &error)) << error;
    EXPECT_EQ(names(pack), (std::vector<std::string>{"HIGHSCOR.DAT", "LEVEL000.LVL"}));
    EXPECT_FALSE(app::fill_game_dir(root_ + "/none", bundle_, app::Fill::TableOnly, &r, &error));
    EXPECT_FALSE(fs::exists(root_ + "/none"));
}

TEST_F(GameDir, ADirectoryThatTakesNoFileSaysSoAndKeepsWhatItHas) {
    app::FillResult r;
    std::string error;
    if (geteuid() == 0) {
        // The superuser writes in any directory of its own; the kernel's
        // file system of devices takes no file from anyone.
        EXPECT_FALSE(app::fill_game_dir("/sys", bundle_, app::Fill::Everything, &r, &error));
        EXPECT_NE(error.find("cannot write ANOTHER.MOD in /sys"), std::string::npos) << error;
        EXPECT_FALSE(fs::exists("/sys/ANOTHER.MOD"));
        EXPECT_TRUE(r.added.empty());
        return;
    }
    const std::string dir = root_ + "/game";
    fs::create_directory(dir);
    write(dir + "/LEVEL000.LVL", "my level");
    ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
    EXPECT_FALSE(app::fill_game_dir(dir, bundle_, app::Fill::Everything, &r, &error));
    EXPECT_NE(error.find(dir), std::string::npos) << error;
    EXPECT_NE(error.find("Permission denied"), std::string::npos) << error;
    EXPECT_EQ(names(dir), std::vector<std::string>{"LEVEL000.LVL"});
    EXPECT_EQ(read(dir + "/LEVEL000.LVL"), "my level");
    // Nothing missing: nothing to write, and no complaint.
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    ASSERT_TRUE(app::fill_game_dir(dir, bundle_, app::Fill::Everything, &r, &error)) << error;
    ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
    EXPECT_TRUE(app::fill_game_dir(dir, bundle_, app::Fill::Everything, &r, &error)) << error;
    EXPECT_TRUE(r.added.empty());
}

}  // namespace

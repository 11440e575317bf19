// The game's own submissions: which address counts, and that nothing is
// sent without one.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/leaderboard.h"

namespace {

// An option that was given wins even when empty, then a variable that is set, even to "", and the
// setting counts only when both are absent. Absent and empty must therefore stay distinct, which
// is why the option is an optional and env may be null.
TEST(Leaderboard, TheOptionGoesOverTheEnvironmentOverTheSetting) {
    struct Case {
        std::optional<std::string> option;
        const char* env;
        std::string setting, want;
    } cases[] = {
        {std::nullopt, nullptr, "", ""},
        {std::nullopt, nullptr, "http://s/", "http://s/"},
        {std::nullopt, "http://e/", "http://s/", "http://e/"},
        {std::nullopt, "", "http://s/", ""},  // set empty: none, not the setting
        {"http://o/", "http://e/", "http://s/", "http://o/"},
        {"", "http://e/", "http://s/", ""},  // given empty: none at all
        {"http://o/", nullptr, "", "http://o/"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(app::leaderboard_address(c.option, c.env, c.setting), c.want)
            << "option " << c.option.value_or("(none)") << ", env " << (c.env ? c.env : "(unset)")
            << ", setting " << c.setting;
}

// A name shorter than three letters becomes the sign whole: "Ada" signs as "Ada", "Cy" as "Cy".
replay::KeptEntry Entry(const std::string& name) {
    replay::KeptEntry e;
    e.name = name;
    e.sign = name.substr(0, 3);
    e.score = 120;
    e.level = 2;
    e.file = "SCORE-00000000.TSR";
    e.bytes = {1, 2, 3};
    return e;
}

TEST(Leaderboard, NothingIsSentWithoutAnAddress) {
    // The sender can call the fake on a thread other than the test's, so the fake takes this lock
    // before it adds to the list.
    std::mutex m;
    std::vector<std::string> sent;
    auto fake = [&](const std::string& url, const replay::KeptEntry& e) {
        std::lock_guard lock(m);
        sent.push_back(url + " " + e.name);
        return "answered " + e.name;
    };
    {
        // The inner scope destroys this sender before the list is checked, so a submission made on
        // destruction would show too.
        app::LeaderboardSender none("", fake);
        none.send(Entry("Ada"));
        EXPECT_TRUE(none.finish(1000).empty());
    }
    EXPECT_TRUE(sent.empty());

    app::LeaderboardSender some("http://127.0.0.1:9/", fake);
    some.send(Entry("Ada"));
    some.send(Entry("Bob"));
    std::vector<std::string> told = some.finish(10000);
    // Both lists are sorted before comparing, so the two games may go out and be answered in
    // either order.
    std::sort(told.begin(), told.end());
    EXPECT_EQ(told, (std::vector<std::string>{"answered Ada", "answered Bob"}));
    std::sort(sent.begin(), sent.end());
    EXPECT_EQ(sent,
              (std::vector<std::string>{"http://127.0.0.1:9/ Ada", "http://127.0.0.1:9/ Bob"}));
    // Once told, nothing more goes out.
    some.send(Entry("Cy"));
    EXPECT_TRUE(some.finish(1000).empty());
    EXPECT_EQ(sent.size(), 2u);
}

TEST(Leaderboard, AGameStillOnItsWayIsNamedAtTheEnd) {
    // The gate is declared before the sender and so outlives it, as the callback locks it by
    // reference. It is locked before anything is sent, which keeps the callback from returning.
    std::mutex gate;
    gate.lock();
    app::LeaderboardSender slow("http://127.0.0.1:9/",
                                [&](const std::string&, const replay::KeptEntry&) {
                                    std::lock_guard lock(gate);  // until the test lets it go
                                    return std::string("late");
                                });
    slow.send(Entry("Ada"));
    EXPECT_EQ(slow.pending(), 1);
    const std::vector<std::string> told = slow.finish(50);
    // Opened only after finish has given up waiting, and before the ASSERT below, which would
    // leave the test at once with the callback still blocked.
    gate.unlock();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find("1 game sent to http://127.0.0.1:9/ had no answer yet"),
              std::string::npos)
        << told[0];
}

TEST(Leaderboard, OnlyAnHttpAddressIsUsed) {
    std::string why;
    // A plain http address with a port is refused only where there is no client, so that refusal
    // skips the test.
    if (!app::LeaderboardSender::usable("http://127.0.0.1:8080/", &why))
        GTEST_SKIP() << "this build has no leaderboard client: " << why;
    EXPECT_TRUE(app::LeaderboardSender::usable("https://scores.example.org/serpent", &why));
    for (const char* bad : {"ftp://h/", "127.0.0.1:8080", "http://", "http://h/?x=1", "file:///x"})
        EXPECT_FALSE(app::LeaderboardSender::usable(bad, &why)) << bad;
}

}  // namespace

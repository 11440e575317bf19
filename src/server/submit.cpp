/*
 * Takes a replay and, if asked, a directory of level files from the command line, hands them to
 * client::submit in one call and prints the answer. The arguments and the URL are checked before a
 * file is read or something is sent. The exit code is 0 for an accepted or duplicate game and for
 * help, 2 for a wrong command line, and 1 when reading or submitting fails. The ranking goes to
 * standard output, errors to standard error.
 */
#include "server/submit.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "replay/format.h"
#include "replay/state.h"
#include "server/client.h"
#include "server/service.h"

namespace server {
namespace {

constexpr const char* kUsage =
    "usage: serpent-tools replay submit FILE URL --name NAME [--sign SIGN] [--levels DIR]\n"
    "                                   [--board BOARD]\n"
    "Sends the game in FILE (a .tsr replay) to the leaderboard server at URL\n"
    "(http://HOST:PORT or https://HOST, as the page is served), which plays it\n"
    "again and ranks what it finds. NAME is the table's name (at most 20\n"
    "characters), SIGN its three characters (default: the name's first three).\n"
    "--levels DIR sends the level files of DIR (LEVEL000.LVL on) along, for a\n"
    "level set the server does not know yet. Nothing is sent anywhere else.\n";

}  // namespace

int submit_main(int argc, char** argv) {
    std::string file, url, levels;
    client::Submission s;
    bool have_name = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option that needs a value but stands last matches no branch below and ends in the
        // usage text with code 2.
        const bool more = i + 1 < argc;
        // The next argument is taken as the value whatever it looks like: "--name --sign" sets the
        // name to "--sign".
        if (a == "--name" && more)
            s.name = argv[++i], have_name = true;
        else if (a == "--sign" && more)
            s.sign = argv[++i];
        else if (a == "--levels" && more)
            levels = argv[++i];
        else if (a == "--board" && more)
            s.board = argv[++i];
        else if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (!a.empty() && a[0] != '-' && file.empty())
            file = a;
        else if (!a.empty() && a[0] != '-' && url.empty())
            url = a;
        else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    if (file.empty() || url.empty() || !have_name) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::string why;
    if (!client::valid_url(url, &why)) {
        std::fprintf(stderr, "replay submit: %s\n", why.c_str());
        return 2;
    }
    // Done after the loop because --sign and --name may come in either order. An empty --sign gets
    // the default as well.
    if (s.sign.empty()) s.sign = client::default_sign(s.name);
    // The reading limit is one byte above the size allowed, so that a file that is too long shows
    // as such: kMaxFileBytes bytes pass, one more is turned down.
    if (!replay::read_file(file, &s.replay, replay::kMaxFileBytes + 1) ||
        s.replay.size() > replay::kMaxFileBytes) {
        std::fprintf(stderr, "replay submit: cannot read %s as a replay\n", file.c_str());
        return 1;
    }
    if (!levels.empty()) {
        // Names are tried in order from number 0 and the first that cannot be read ends the list.
        // With files 0, 1 and 3 in the directory, just 0 and 1 are sent.
        for (int i = 0; i < int(kMaxSubmittedLevels); ++i) {
            const std::string level = replay::level_file_name(i);
            std::vector<uint8_t> content;
            if (!replay::read_file(levels + "/" + level, &content, kMaxLevelFileBytes)) break;
            s.levels.emplace_back(level, std::move(content));
        }
        if (s.levels.empty()) {
            std::fprintf(stderr, "replay submit: no LEVEL000.LVL in %s\n", levels.c_str());
            return 1;
        }
    }

    const client::Answer a = client::submit(url, s);
    using Kind = client::Answer::Kind;
    // A duplicate counts as success, so sending the same replay again also ends with code 0 and
    // shows its rank.
    if (a.kind == Kind::Accepted || a.kind == Kind::Duplicate) {
        std::printf("%s: score %lld, level %lld; rank %lld of all time",
                    a.kind == Kind::Accepted ? "accepted" : "duplicate",
                    static_cast<long long>(a.score), static_cast<long long>(a.level),
                    static_cast<long long>(a.rank_all));
        // The week's rank is optional and is left out when the answer has none; it is not printed
        // as 0.
        if (a.rank_week) std::printf(", %lld this week", static_cast<long long>(*a.rank_week));
        std::printf("\n%s\n", a.entry_url.c_str());
        return 0;
    }
    std::string told = a.why;
    // Names the option that supplies what the answer says is needed.
    if (a.need_levels) told += " (--levels DIR)";
    std::fprintf(stderr, "replay submit: %s: %s\n", a.kind == Kind::Refused ? "refused" : "failed",
                 told.c_str());
    if (a.retry_after > 0)
        std::fprintf(stderr, "replay submit: try again in %d s\n", a.retry_after);
    return 1;
}

}  // namespace server

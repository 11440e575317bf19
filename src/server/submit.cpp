#include "server/submit.h"

#include <httplib.h>

#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <vector>

#include "replay/format.h"
#include "replay/state.h"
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

std::string read_text(const std::string& path, size_t limit, bool* ok) {
    std::vector<uint8_t> b;
    *ok = replay::read_file(path, &b, limit);
    return std::string(b.begin(), b.end());
}

}  // namespace

int submit_main(int argc, char** argv) {
    std::string file, url, name, sign, levels, board;
    bool have_name = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool more = i + 1 < argc;
        if (a == "--name" && more)
            name = argv[++i], have_name = true;
        else if (a == "--sign" && more)
            sign = argv[++i];
        else if (a == "--levels" && more)
            levels = argv[++i];
        else if (a == "--board" && more)
            board = argv[++i];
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
    if (sign.empty()) {
        // The name's first three characters (UTF-8), padded with spaces.
        size_t at = 0, chars = 0;
        while (at < name.size() && chars < 3) {
            ++at;
            while (at < name.size() && (uint8_t(name[at]) & 0xC0) == 0x80) ++at;
            ++chars;
        }
        sign = name.substr(0, at) + std::string(3 - chars, ' ');
    }
    bool ok = false;
    const std::string bytes = read_text(file, replay::kMaxFileBytes + 1, &ok);
    if (!ok || bytes.size() > replay::kMaxFileBytes) {
        std::fprintf(stderr, "replay submit: cannot read %s as a replay\n", file.c_str());
        return 1;
    }
    httplib::MultipartFormDataItems items = {
        {"replay", bytes, "GAME.TSR", "application/octet-stream"},
        {"name", name, "", ""},
        {"sign", sign, "", ""}};
    if (!board.empty()) items.push_back({"board", board, "", ""});
    if (!levels.empty()) {
        for (int i = 0; i < int(kMaxSubmittedLevels); ++i) {
            const std::string level = replay::level_file_name(i);
            const std::string content = read_text(levels + "/" + level, kMaxLevelFileBytes, &ok);
            if (!ok) break;
            items.push_back({"level", content, level, "application/octet-stream"});
        }
        if (items.size() == (board.empty() ? 3u : 4u)) {
            std::fprintf(stderr, "replay submit: no LEVEL000.LVL in %s\n", levels.c_str());
            return 1;
        }
    }

    // URL: scheme://host[:port][/prefix]
    const size_t scheme_end = url.find("://");
    if (scheme_end == std::string::npos ||
        (url.compare(0, scheme_end, "http") != 0 && url.compare(0, scheme_end, "https") != 0)) {
        std::fprintf(stderr, "replay submit: %s is no http:// or https:// address\n", url.c_str());
        return 2;
    }
    const size_t path_at = url.find('/', scheme_end + 3);
    const std::string origin = url.substr(0, path_at);
    std::string prefix = path_at == std::string::npos ? "" : url.substr(path_at);
    while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();

    httplib::Client client(origin);
    if (!client.is_valid()) {
        std::fprintf(stderr, "replay submit: cannot use %s\n", url.c_str());
        return 2;
    }
    client.set_connection_timeout(10, 0);
    client.set_read_timeout(120, 0);
    client.set_write_timeout(30, 0);
    auto res = client.Post(prefix + "/api/submissions", items);
    if (!res) {
        std::fprintf(stderr, "replay submit: no answer from %s: %s\n", url.c_str(),
                     httplib::to_string(res.error()).c_str());
        return 1;
    }
    const nlohmann::json body = nlohmann::json::parse(res->body, nullptr, false);
    if (!body.is_object()) {
        std::fprintf(stderr, "replay submit: %s answered %d, not as a leaderboard does\n",
                     url.c_str(), res->status);
        return 1;
    }
    const std::string status = body.value("status", "");
    if (res->status == 200 && (status == "accepted" || status == "duplicate")) {
        const auto& ranks = body.value("ranks", nlohmann::json::object());
        std::printf("%s: score %lld, level %lld; rank %lld of all time", status.c_str(),
                    static_cast<long long>(body.value("score", 0LL)),
                    static_cast<long long>(body.value("level", 0LL)),
                    static_cast<long long>(ranks.value("all", 0LL)));
        if (ranks.contains("week") && ranks["week"].is_number())
            std::printf(", %lld this week", static_cast<long long>(ranks["week"].get<long long>()));
        std::printf("\n%s%s/leaderboard?board=%s&entry=%lld\n", origin.c_str(), prefix.c_str(),
                    body.value("board", "").c_str(), static_cast<long long>(body.value("id", 0LL)));
        return 0;
    }
    std::string why = body.value("error", "refused");
    if (body.value("need_levels", false)) why += " (--levels DIR)";
    std::fprintf(stderr, "replay submit: %s: %s\n", status == "refused" ? "refused" : "failed",
                 why.c_str());
    if (!res->get_header_value("Retry-After").empty())
        std::fprintf(stderr, "replay submit: try again in %s s\n",
                     res->get_header_value("Retry-After").c_str());
    return 1;
}

}  // namespace server

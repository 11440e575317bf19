// The leaderboard's HTTP service: the game's page, the leaderboard page and
// the API under /api/ (doc/leaderboard-api.md), on one address.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "server/verifier.h"

namespace server {

struct Config {
    std::string host = "127.0.0.1";
    int port = 8080;        // 0: a free one
    std::string port_file;  // where to write the port once listening
    std::string db = "sqlite:serpent-board.db";
    std::string site;     // the game's page, served at /; none when empty
    std::string levels;   // the bundled level files, LEVEL000.LVL on
    std::string program;  // this executable, for the verification workers
    VerifyLimits verify;
    int threads = 16;                // connections served at once
    size_t max_body = 4 << 20;       // bytes of one request's body
    int request_seconds = 10;        // each read or write of a request
    double submits_per_minute = 12;  // per client address, per process
    int submit_burst = 6;
    std::vector<std::string> cors_origins;  // none: no cross-origin reads
    std::string admin_token;                // empty: no admin access at all
    bool quiet = false;                     // no request log
};

// Serves until SIGINT or SIGTERM; the exit status.
int serve(const Config& config);

}  // namespace server

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace server {

// The service's answers without the network: the routes and handlers that
// serve() gives its HTTP server, for a caller that makes the requests
// itself (the request fuzzer). The HTTP layer's own bounds (body and header
// sizes, time limits, CORS) are not in it.
class RequestHandler {
  public:
    explicit RequestHandler(const Config& config);
    ~RequestHandler();
    RequestHandler(const RequestHandler&) = delete;
    RequestHandler& operator=(const RequestHandler&) = delete;
    // Opens the database, migrates it and adds the bundled levels' board.
    bool prepare(std::string* why);
    // Answers one request as the server would: its method, path (matched
    // whole), params, headers, body or form files.
    void handle(httplib::Request& req, httplib::Response& res);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Limits of what a submission may carry.
constexpr size_t kMaxLevelFileBytes = 16 << 10;
constexpr size_t kMaxSubmittedLevels = 100;
constexpr size_t kMaxSetName = 40;

}  // namespace server

// The client's side: a replay sent to a leaderboard server, and what it
// answered (serpent-tools replay submit).
#pragma once

#include <string>

namespace server {

// serpent-server submit FILE URL --name NAME [--sign SIGN] [--levels DIR]
// [--board BOARD]: argv from "submit" on. The exit status: 0 accepted (or
// a duplicate of an accepted game), 1 refused or failed, 2 bad usage.
int submit_main(int argc, char** argv);

}  // namespace server

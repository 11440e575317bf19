// serpent-tools replay submit FILE URL --name NAME ...: argv from "submit"
// on. Returns only when serpent-server could not be started.
#pragma once

int replay_submit(int argc, char** argv);

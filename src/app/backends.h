// The back-ends this program can put the game on, picked by name.
#pragma once

#include <span>
#include <string_view>

#include "host/common/backend.h"

namespace app {

// Every back-end of this program: natively the terminal ("tty") and the
// window ("sdl"), on the page the page ("web").
std::span<const host::Backend* const> backends();
// The back-end of that name, or nullptr.
const host::Backend* find_backend(std::string_view name);

}  // namespace app

#include "app/backends.h"

#ifdef __EMSCRIPTEN__
#include "host/web/web_display.h"
#else
#include "host/sdl/sdl_display.h"
#include "host/tty/tty_display.h"
#endif

namespace app {
namespace {

// A new back-end is a folder of src/host and one line here.
const host::Backend* const kBackends[] = {
#ifdef __EMSCRIPTEN__
    &host::web::kWebBackend,
#else
    &host::kTtyBackend,
    &host::kSdlBackend,
#endif
};

}  // namespace

std::span<const host::Backend* const> backends() {
    return kBackends;
}

const host::Backend* find_backend(std::string_view name) {
    for (const host::Backend* b : kBackends)
        if (name == b->name) return b;
    return nullptr;
}

}  // namespace app

#include "host/sdl/alsa_quiet.h"

#ifdef SERPENT_HAVE_ALSA
#include <alsa/asoundlib.h>
#endif

namespace host {

#ifdef SERPENT_HAVE_ALSA
namespace {
void ignore_alsa_error(const char*, int, const char*, int, const char*, ...) {}
}  // namespace

void quiet_sound_library() {
    // The library's documented handler for its messages; SDL loads the same
    // copy of the library later, by its shared-object name.
    snd_lib_error_set_handler(ignore_alsa_error);
}
#else
void quiet_sound_library() {}
#endif

}  // namespace host

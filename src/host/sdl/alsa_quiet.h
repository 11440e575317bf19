// The sound libraries below SDL: what the program asks of them directly.
#pragma once

namespace host {

// Keeps the sound library's own error messages (ALSA's, which it prints on
// standard error when there is no sound card) off the player's terminal:
// SDL's error text already says why no device opened, and the game prints
// that in its one line at the end. Does nothing where the program was built
// without ALSA.
void quiet_sound_library();

}  // namespace host

// Placeholder until the Sound Blaster model lands.
#include "platform/devices.h"
namespace pc {
void sb_reset() {}
}  // namespace pc

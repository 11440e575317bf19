// Placeholder until the 8237 model lands.
#include "platform/devices.h"
namespace pc {
void dma_reset() {}
}  // namespace pc

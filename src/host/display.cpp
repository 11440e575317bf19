// Host back-ends share this library; see display.h.
#include "host/display.h"

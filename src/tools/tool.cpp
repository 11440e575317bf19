// Keeps the tools library non-empty before any subcommand exists.
#include "tools/tool.h"

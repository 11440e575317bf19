#include "tools/open_display.h"

#include "host/tty/tty_display.h"
#include "tools/tool.h"

std::unique_ptr<host::Display> tools_open_display(DisplayKind kind,
                                                  const host::DisplayOptions& options,
                                                  std::string* error) {
    if (kind == DisplayKind::Tty) return host::make_tty_display(error);
    if (tools_have_window()) return tools_make_window_display(options, error);
    tools_hand_over_to_window(error);
    return nullptr;
}

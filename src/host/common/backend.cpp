// What the display back-ends share: the mouse hand-over; see backend.h.
#include "host/common/backend.h"

#include <mutex>

namespace host {
namespace {
std::mutex g_mouse_mutex;
std::function<void(const MouseEvent&)> g_mouse_sink;
}  // namespace

void set_mouse_sink(std::function<void(const MouseEvent&)> sink) {
    std::lock_guard lock(g_mouse_mutex);
    g_mouse_sink = std::move(sink);
}

bool mouse_wanted() {
    std::lock_guard lock(g_mouse_mutex);
    return bool(g_mouse_sink);
}

void report_mouse(const MouseEvent& event) {
    std::lock_guard lock(g_mouse_mutex);
    if (g_mouse_sink && event.col >= 0 && event.col < 80 && event.row >= 0 && event.row < 25)
        g_mouse_sink(event);
}

}  // namespace host

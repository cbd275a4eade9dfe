/*
 * Records X errors per connection while a trap for it lives. Constructing a trap registers or
 * nests an entry in a mutex-guarded list and installs on_x_error, which keeps the first code for
 * trapped connections and forwards other connections' errors to the prior handler.
 */
#include "platform/linux/x_error_trap.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace platform {

namespace {

struct Trapped {
    Display* display;
    int code;
    int depth;  // traps can nest on one connection
};

std::mutex trap_mutex;
std::vector<Trapped> trapped;
XErrorHandler previous_handler = nullptr;

int on_x_error(Display* display, XErrorEvent* event) {
    XErrorHandler forward = nullptr;
    {
        std::lock_guard lock(trap_mutex);
        auto it = std::find_if(trapped.begin(), trapped.end(),
                               [&](const Trapped& t) { return t.display == display; });
        if (it != trapped.end()) {
            // Only the first error is kept; later ones are dropped until clear() resets the code.
            if (it->code == 0) it->code = event->error_code;
            return 0;
        }
        forward = previous_handler;
    }
    // Called outside the lock, so a forwarded handler that makes a trap does not block on
    // trap_mutex.
    if (forward) return forward(display, event);
    return 0;
}

}  // namespace

XErrorTrap::XErrorTrap(Display* display) : display_(display) {
    std::lock_guard lock(trap_mutex);
    XErrorHandler before = XSetErrorHandler(on_x_error);
    // Skips our own handler when reinstalling, so forwarding never loops back into on_x_error.
    if (before != on_x_error) previous_handler = before;
    auto it =
        std::find_if(trapped.begin(), trapped.end(), [&](const Trapped& t) { return t.display == display; });
    if (it != trapped.end())
        ++it->depth;
    else
        trapped.push_back({display, 0, 1});
}

XErrorTrap::~XErrorTrap() {
    std::lock_guard lock(trap_mutex);
    auto it =
        std::find_if(trapped.begin(), trapped.end(), [&](const Trapped& t) { return t.display == display_; });
    // Nested traps share one entry and one code; only the outermost destructor removes it.
    if (it != trapped.end() && --it->depth == 0) trapped.erase(it);
}

int XErrorTrap::code() const {
    std::lock_guard lock(trap_mutex);
    auto it =
        std::find_if(trapped.begin(), trapped.end(), [&](const Trapped& t) { return t.display == display_; });
    return it == trapped.end() ? 0 : it->code;
}

void XErrorTrap::clear() {
    std::lock_guard lock(trap_mutex);
    auto it =
        std::find_if(trapped.begin(), trapped.end(), [&](const Trapped& t) { return t.display == display_; });
    if (it != trapped.end()) it->code = 0;
}

}  // namespace platform

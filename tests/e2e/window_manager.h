// Waits for a window manager started on a test display to manage windows.
//
// A manager announces itself (_NET_SUPPORTING_WM_CHECK) before it manages new
// windows, and a window mapped in between stays unmanaged. So a probe window
// is mapped (again, while it stays unmanaged) until the manager frames it.
//
// Header-only and free of gtest. Include it after Qt and the program's own
// headers: Xlib's macros clash with names in them.
#pragma once

#include <chrono>
#include <string>

#include <X11/Xlib.h>

#include "e2e/harness.h"

namespace e2e {

inline bool wait_for_window_manager(const std::string& display_name,
                                    std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    Display* display = XOpenDisplay(display_name.c_str());
    if (!display) return false;
    Window root = DefaultRootWindow(display);
    Atom extents = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
    Window probe = XCreateSimpleWindow(display, root, 0, 0, 16, 16, 0, 0, 0);
    auto framed = [&] {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(display, probe, extents, 0, 4, False, AnyPropertyType, &type, &format, &count,
                           &after, &data);
        if (data) XFree(data);
        return count > 0;
    };
    int polls = 0;
    bool ready = wait_until(
        [&] {
            if (framed()) return true;
            // Mapped before the manager took over: map it again now and then.
            if (polls++ % 25 == 0) {
                XUnmapWindow(display, probe);
                XMapWindow(display, probe);
                XSync(display, False);
            }
            return false;
        },
        timeout, std::chrono::milliseconds(20));
    XDestroyWindow(display, probe);
    XCloseDisplay(display);
    return ready;
}

}  // namespace e2e

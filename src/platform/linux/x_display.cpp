/*
 * Opens one shared Xlib connection lazily, and asks the root window's _NET_SUPPORTED list and the
 * compositing-manager selection what the desktop offers.
 */
#include "platform/linux/x_display.h"

#include <X11/Xatom.h>

#include <cstdio>

namespace platform {

Display* ui_thread_display() {
    // Opened on the first call only; if that open fails, every later call also returns nullptr.
    static Display* display = XOpenDisplay(nullptr);
    return display;
}

bool manager_supports(Display* d, const char* name) {
    Atom wanted = XInternAtom(d, name, False);
    Atom type;
    int format;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool found = false;
    if (XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_SUPPORTED", False), 0, 4096, False,
                           XA_ATOM, &type, &format, &count, &after, &data) == Success &&
        data && format == 32) {
        auto* atoms = reinterpret_cast<unsigned long*>(data);
        for (unsigned long i = 0; i < count; ++i)
            if (atoms[i] == wanted) found = true;
    }
    if (data) XFree(data);
    return found;
}

bool compositor_runs(Display* d) {
    char name[32];
    // Screen 0 gives "_NET_WM_CM_S0"; a compositing manager owns that selection while it runs.
    std::snprintf(name, sizeof name, "_NET_WM_CM_S%d", DefaultScreen(d));
    return XGetSelectionOwner(d, XInternAtom(d, name, False)) != None;
}

}  // namespace platform

/*
 * Reports and restores the window that has the keyboard focus on X11, opening a short-lived
 * display connection for each call. When manager_supports reports _NET_ACTIVE_WINDOW, the root
 * window's property and a client message are used; otherwise the plain X input focus is read or
 * set.
 */
#include "platform/foreground.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <memory>

#include "platform/linux/x_display.h"
#include "platform/linux/x_error_trap.h"

namespace platform {

namespace {

using DisplayPtr = std::unique_ptr<Display, int (*)(Display*)>;

// The deleter closes the connection when the pointer goes out of scope, on every return path.
DisplayPtr open_display() { return DisplayPtr(XOpenDisplay(nullptr), XCloseDisplay); }

NativeWindow active_window_property(Display* d) {
    Atom active = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    NativeWindow window = 0;
    if (XGetWindowProperty(d, DefaultRootWindow(d), active, 0, 1, False, XA_WINDOW, &type, &format, &count,
                           &after, &data) == Success &&
        data && format == 32 && count == 1)
        window = *reinterpret_cast<unsigned long*>(data);
    if (data) XFree(data);
    return window;
}

}  // namespace

NativeWindow foreground_window() {
    auto display = open_display();
    if (!display) return 0;
    Display* d = display.get();
    if (manager_supports(d, "_NET_ACTIVE_WINDOW")) return active_window_property(d);
    Window focus = None;
    int revert = 0;
    XGetInputFocus(d, &focus, &revert);
    // PointerRoot and the root window mean no particular window has the focus, so they report 0
    // like None.
    if (focus == None || focus == PointerRoot || focus == DefaultRootWindow(d)) return 0;
    return focus;
}

bool restore_foreground(NativeWindow window) {
    if (window == 0) return false;
    auto display = open_display();
    if (!display) return false;
    Display* d = display.get();
    XErrorTrap trap(d);
    XWindowAttributes attributes;
    // Checks that the window still exists before anything is sent to it.
    if (!XGetWindowAttributes(d, static_cast<Window>(window), &attributes) || trap.code() != 0) return false;
    if (manager_supports(d, "_NET_ACTIVE_WINDOW")) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = static_cast<Window>(window);
        event.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = 2;  // from a pager: managers honour it without focus-stealing checks
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    } else {
        if (attributes.map_state != IsViewable) return false;
        XSetInputFocus(d, static_cast<Window>(window), RevertToParent, CurrentTime);
    }
    // The sync makes errors from the requests above reach the trap before its code is read.
    XSync(d, False);
    return trap.code() == 0;
}

}  // namespace platform

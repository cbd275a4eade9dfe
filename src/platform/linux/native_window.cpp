#include "platform/native_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "platform/linux/x_display.h"
#include "platform/linux/x_error_trap.h"

namespace platform {

namespace {

Atom atom(Display* d, const char* name) { return XInternAtom(d, name, False); }

}  // namespace

void skip_taskbar(std::uint64_t window) {
    Display* d = ui_thread_display();
    if (!d || window == 0) return;
    XErrorTrap trap(d);
    Atom values[] = {atom(d, "_NET_WM_STATE_SKIP_TASKBAR"), atom(d, "_NET_WM_STATE_SKIP_PAGER")};
    XChangeProperty(d, static_cast<Window>(window), atom(d, "_NET_WM_STATE"), XA_ATOM, 32, PropModeAppend,
                    reinterpret_cast<unsigned char*>(values), 2);
    // Synced so the state is on the window before the toolkit maps it on its own connection.
    XSync(d, False);
}

bool activate_native_window(std::uint64_t window, std::uint32_t user_time) {
    Display* d = ui_thread_display();
    if (!d || window == 0) return false;
    XErrorTrap trap(d);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(d, static_cast<Window>(window), &attributes) || trap.code() != 0) return false;
    Atom active = atom(d, "_NET_ACTIVE_WINDOW");
    if (manager_supports(d, "_NET_ACTIVE_WINDOW")) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = static_cast<Window>(window);
        event.xclient.message_type = active;
        event.xclient.format = 32;
        event.xclient.data.l[0] = 1;  // from an application
        event.xclient.data.l[1] = static_cast<long>(user_time);
        XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    } else {
        if (attributes.map_state != IsViewable) return false;
        XRaiseWindow(d, static_cast<Window>(window));
        XSetInputFocus(d, static_cast<Window>(window), RevertToParent, user_time ? user_time : CurrentTime);
    }
    XSync(d, False);
    return trap.code() == 0;
}

}  // namespace platform

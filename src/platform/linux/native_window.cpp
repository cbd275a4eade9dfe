/*
 * Performs X11 requests on native windows over the UI thread's display connection. One function
 * marks a window to stay out of the taskbar and pager, and another activates a window through the
 * window manager or, without one, by raising and focusing it directly. A third draws a
 * still-unmapped window once without showing it. Each takes the window as a 64-bit id and returns
 * early on a missing display or a zero id. Each wraps its requests in an XErrorTrap and syncs
 * before reading the trap's code. sync_toolkit_connection flushes Qt's own X connection, which is
 * separate from the one used here.
 */
#include "platform/native_window.h"

#include <QGuiApplication>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/shape.h>

#include "platform/linux/x_display.h"
#include "platform/linux/x_error_trap.h"

namespace platform {

namespace {

// Passing False creates the atom on the server when it does not exist yet, so a valid name always
// yields a usable atom.
Atom atom(Display* d, const char* name) { return XInternAtom(d, name, False); }

}  // namespace

void skip_taskbar(std::uint64_t window) {
    Display* d = ui_thread_display();
    if (!d || window == 0) return;
    XErrorTrap trap(d);
    Atom values[] = {atom(d, "_NET_WM_STATE_SKIP_TASKBAR"), atom(d, "_NET_WM_STATE_SKIP_PAGER")};
    // PropModeAppend adds both states after any already on _NET_WM_STATE instead of replacing
    // them; the count 2 is in 32-bit items.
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
    // Fails when the window no longer exists, whether the call itself returns zero or the trap
    // caught an error from it.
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
        // Without a window manager, focus can only be set on a viewable window, so an unmapped one
        // is refused up front.
        if (attributes.map_state != IsViewable) return false;
        XRaiseWindow(d, static_cast<Window>(window));
        XSetInputFocus(d, static_cast<Window>(window), RevertToParent, user_time ? user_time : CurrentTime);
    }
    XSync(d, False);
    return trap.code() == 0;
}

bool draw_hidden_window_once(std::uint64_t window, const std::function<void()>& draw) {
    Display* d = ui_thread_display();
    if (!d || window == 0 || compositor_runs(d)) return false;
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (!XCompositeQueryExtension(d, &event_base, &error_base) ||
        !XCompositeQueryVersion(d, &major, &minor) || !XShapeQueryExtension(d, &event_base, &error_base))
        return false;
    XErrorTrap trap(d);
    auto w = static_cast<Window>(window);
    XWindowAttributes attributes;
    // Only an unmapped window is drawn this way; a mapped one is left alone.
    if (!XGetWindowAttributes(d, w, &attributes) || trap.code() != 0 || attributes.map_state != IsUnmapped)
        return false;
    // Manual redirection sends the window's contents to off-screen storage, so the map below does
    // not put it on screen.
    XCompositeRedirectWindow(d, w, CompositeRedirectManual);
    XSync(d, False);
    if (trap.code() != 0) return false;
    // Zero rectangles give an empty input region, so pointer input passes through the window while
    // it is briefly mapped.
    XShapeCombineRectangles(d, w, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
    XMapWindow(d, w);
    XSync(d, False);
    if (trap.code() == 0) draw();
    // Undone in reverse order: unmap, restore the default input shape with mask None, then end the
    // redirection.
    XUnmapWindow(d, w);
    XShapeCombineMask(d, w, ShapeInput, 0, 0, None, ShapeSet);
    XCompositeUnredirectWindow(d, w, CompositeRedirectManual);
    XSync(d, False);
    return trap.code() == 0;
}

// Waits until Qt's connection has been processed by the server, so its requests are in effect
// alongside those made on the UI-thread display.
void sync_toolkit_connection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (Display* d = x11 ? x11->display() : nullptr) XSync(d, False);
}

}  // namespace platform

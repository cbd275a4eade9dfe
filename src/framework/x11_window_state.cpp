/*
 * Keeps an X window off taskbars and pagers by appending the two EWMH skip atoms to its
 * _NET_WM_STATE property, then flushing the connection.
 */
#include "framework/x11_window_state.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace ui {

void x11_skip_taskbar(_XDisplay* d, unsigned long window) {
    Atom state = XInternAtom(d, "_NET_WM_STATE", False);
    Atom values[] = {XInternAtom(d, "_NET_WM_STATE_SKIP_TASKBAR", False), XInternAtom(d, "_NET_WM_STATE_SKIP_PAGER", False)};
    XChangeProperty(d, window, state, XA_ATOM, 32, PropModeAppend, reinterpret_cast<unsigned char*>(values), 2);
    XFlush(d);
}

}  // namespace ui

// The X connection the UI thread's window calls share, and what the window
// manager says it supports.
//
//   Display* d = ui_thread_display();             // nullptr without a display
//   if (manager_supports(d, "_NET_ACTIVE_WINDOW")) ...
#pragma once

#include <X11/Xlib.h>

namespace platform {

// One connection for the life of the process, used only on the UI thread:
// windows are placed and activated often, and opening a connection each
// time costs a round trip to the server.
Display* ui_thread_display();

// Whether a window manager runs that lists the atom in _NET_SUPPORTED.
bool manager_supports(Display* display, const char* atom);

// Whether a compositing manager runs on the display's default screen (an
// owner of _NET_WM_CM_S<screen>).
bool compositor_runs(Display* display);

}  // namespace platform

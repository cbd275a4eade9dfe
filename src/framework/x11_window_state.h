// X11 window-state helpers kept apart so Xlib's macros stay out of the framework headers.
#pragma once

struct _XDisplay;

namespace ui {

// Adds _NET_WM_STATE_SKIP_TASKBAR and _SKIP_PAGER to an unmapped window.
void x11_skip_taskbar(_XDisplay* display, unsigned long window);

}  // namespace ui

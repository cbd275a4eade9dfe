// The window that has the keyboard, remembered at a hotkey press and given
// back when the overlays go away.
//
//   auto previous = platform::foreground_window();   // 0 when none
//   ...
//   platform::restore_foreground(previous);          // skipped when it no longer exists
//
// With a window manager the active window is _NET_ACTIVE_WINDOW and is given
// back through a _NET_ACTIVE_WINDOW request to the manager; without one it is
// the input focus, given back with XSetInputFocus.
#pragma once

#include <cstdint>

namespace platform {

using NativeWindow = std::uint64_t;  // an X window id; 0 is none

NativeWindow foreground_window();
// Returns whether the window still existed and was asked to take the focus.
bool restore_foreground(NativeWindow window);

}  // namespace platform

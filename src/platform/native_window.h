// The program's own top-level windows: what the window manager must be told
// that the UI toolkit does not say itself.
//
//   platform::skip_taskbar(native_id);                 // before the window is first shown
//   platform::activate_native_window(native_id, user_time);
//
// Window ids are X11 window ids (the framework's native window id). The
// calls use a connection of their own, kept for the process and used only on
// the UI thread; a window that is already gone is ignored.
#pragma once

#include <cstdint>
#include <functional>

namespace platform {

// No taskbar or pager entry (_NET_WM_STATE_SKIP_TASKBAR, _SKIP_PAGER).
void skip_taskbar(std::uint64_t window);

// Brings the window forward with the keyboard focus. Window managers that
// prevent focus stealing compare the request's time with the time of the
// user's last input in the window they would take the focus from, so
// `user_time` is the server time of this program's last user input (0 when
// there was none yet). With a manager the request is _NET_ACTIVE_WINDOW from
// an application; without one the window is raised and given the focus.
// Returns whether the request was sent.
bool activate_native_window(std::uint64_t window, std::uint32_t user_time);

// Lets the X server draw a hidden window once, all of it, with nothing showing
// on screen and no input reaching it: the window is mapped into an offscreen
// picture of its own (Composite's manual redirection) with no input area,
// `draw` runs and must return only once the server has drawn (see
// sync_toolkit_connection), and the window is unmapped as it was (for a
// window without an input shape of its own). Not done (false) where a
// compositor runs, which would show the window, or the server lacks Composite
// or Shape, or the window is mapped.
bool draw_hidden_window_once(std::uint64_t window, const std::function<void()>& draw);

// Returns once the X server has handled every request the UI toolkit sent
// on its own connection.
void sync_toolkit_connection();

}  // namespace platform

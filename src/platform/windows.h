// Other programs' windows, for snapping the selection to them and naming captures.
//
//   auto windows = platform::list_top_windows();   // topmost first
//   windows[0].app    // "firefox": the process's program file name, "Window" when unknown
//
// With a window manager the list follows _NET_CLIENT_LIST_STACKING and each
// rectangle is the window's visible frame (client area plus _NET_FRAME_EXTENTS);
// without one it is the root's mapped children (XQueryTree). Left out: windows
// that are not mapped, minimised or hidden (_NET_WM_STATE_HIDDEN, WM_STATE
// Iconic), fully transparent ones (_NET_WM_WINDOW_OPACITY 0), input-transparent
// ones (an empty input shape), the desktop window, untitled windows other than
// docks (named "Taskbar") and menus, and windows under 16 x 16 pixels.
// Titles and names come from other programs: invalid UTF-8 is replaced.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct SnapWindow {
    std::string app;
    std::string title;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool operator==(const SnapWindow&) const = default;
};

std::vector<SnapWindow> list_top_windows();

// A window's properties as read from the server, before the rules apply.
struct WindowFacts {
    bool viewable = false;
    bool hidden = false;                               // _NET_WM_STATE_HIDDEN or WM_STATE Iconic
    bool transparent = false;                          // _NET_WM_WINDOW_OPACITY 0
    bool click_through = false;                        // empty input shape
    bool desktop = false;                              // _NET_WM_WINDOW_TYPE_DESKTOP
    bool dock = false;                                 // _NET_WM_WINDOW_TYPE_DOCK
    bool menu = false;                                 // a menu or pop-up menu type
    std::string title;                                 // already decoded
    std::int32_t x = 0, y = 0, width = 0, height = 0;  // visible frame on the root
    bool out_of_range = false;                         // the frame does not fit 32 bits
    std::optional<std::string> app;                    // from the process, when it could be read
};
// Grows the client rectangle by _NET_FRAME_EXTENTS (left, right, top,
// bottom; any program may set them to anything). The sums are made in 64
// bits; a frame that does not fit marks the window out of range.
void add_frame_extents(WindowFacts& facts, const std::vector<unsigned long>& extents);

// The rules above: the snap record, or none when the window is left out.
std::optional<SnapWindow> window_snap_record(const WindowFacts& facts);

// Decodes UTF-8, putting U+FFFD in place of every invalid sequence.
std::string utf8_lossy(std::string_view bytes);
// The program file's name without folder and last extension ("/usr/bin/foo.bin" -> "foo").
std::string program_stem(std::string_view path);

}  // namespace platform

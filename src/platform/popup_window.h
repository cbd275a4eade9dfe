// Pop-up windows in a screen corner: the toast and the preview card.
//
//   auto pointer = platform::pointer_position();                 // physical pixels
//   auto area = platform::work_area_near(pointer.value_or({}));  // monitor under it
//   platform::style_popup_window(native_id);                     // once, after opening
//   platform::move_popup_window(native_id, {x, y, w, h});
//   platform::raise_popup_window(native_id);                     // always on top
//
// The window ids are X11 window ids (the framework's native window id). The
// calls use a connection of their own, kept for the process and used only on
// the UI thread; errors such as a window that is already gone are swallowed.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/screen.h"

namespace platform {

struct ScreenPoint {
    std::int32_t x = 0, y = 0;
};

struct PixelRect {
    std::int32_t x = 0, y = 0, width = 0, height = 0;
    bool operator==(const PixelRect&) const = default;
};

struct WorkArea {
    PixelRect monitor;   // the monitor, physical pixels of the virtual screen
    PixelRect work;      // its part not covered by panels (_NET_WORKAREA), else the monitor
    float scale = 1.0f;  // effective DPI / 96
};

std::optional<ScreenPoint> pointer_position();

// The monitor containing the point, else the nearest one.
std::optional<WorkArea> work_area_near(ScreenPoint point);

// Pure part of the above: picks the monitor nearest to the point and clips the
// desktop's work area to it (an empty clip keeps the whole monitor).
std::optional<WorkArea> pick_work_area(const std::vector<MonitorRect>& monitors,
                                       std::optional<PixelRect> desktop_work_area, ScreenPoint point);

// No taskbar or pager entry, above other windows, never takes the input focus.
void style_popup_window(std::uint64_t window);

// Moves and sizes the window's client area to `rect` (physical pixels).
void move_popup_window(std::uint64_t window, PixelRect rect);

// Puts the window above every other window without activating it.
void raise_popup_window(std::uint64_t window);

// The window's client rectangle in screen coordinates.
std::optional<PixelRect> popup_window_rect(std::uint64_t window);

// Whether the window's transparent pixels show what lies below it: a
// compositing manager runs and the window has an alpha channel. Otherwise
// they show black, and the window must be cut to its content's shape.
bool popup_window_blends(std::uint64_t window);

// Restricts the window's visible area (and its input) to a rounded rectangle
// at (0, 0) of the given size; a size of 0 x 0 removes the restriction.
void shape_popup_window(std::uint64_t window, std::int32_t width, std::int32_t height, std::int32_t radius);

// Leaves the window no visible area at all (mapped, yet nothing of it shows
// and it takes no input) until the next shape_popup_window.
void blank_popup_window(std::uint64_t window);

}  // namespace platform

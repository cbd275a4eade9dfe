// The overlay view: one per monitor, showing the monitor's frozen picture
// while the user picks a window (click) or a rectangle (drag).
//
//   auto view = app.new_entity<capture::Overlay>(rect);     // hidden, no picture
//   app.update(view, [&](Overlay& o, ui::App& app) { o.show_frame(std::move(frame), snaps, start, window,
//   app); });
//   ... pointer and keys arrive through the listeners of the root element ...
//   app.update(view, [&](Overlay& o, ui::App& app) { o.hide(window, app); });
//
// Three coordinate spaces meet here: window points (logical pixels, what the
// pointer reports), picture points (physical pixels of this monitor) and
// screen points (physical pixels of the virtual screen, where the snap list
// lives). The ratio of picture size to window size carries the scale, so no
// scale factor is needed. A finished pick becomes a CaptureJob handed to the
// delivery; then the session ends.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "capture/capture_job.h"
#include "framework/app.h"
#include "framework/element.h"
#include "framework/picture.h"
#include "platform/screen.h"
#include "platform/windows.h"

namespace capture {

using platform::MonitorFrame;
using platform::MonitorRect;
using platform::SnapWindow;
using SnapList = std::shared_ptr<const std::vector<SnapWindow>>;

struct Selection {
    std::string app;
    std::string title;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool operator==(const Selection&) const = default;
};

enum class DragState : std::uint32_t { Idle = 0, Pressed = 1, Dragging = 2 };

inline constexpr float DRAG_THRESHOLD = 4.0f;
inline constexpr std::uint32_t MIN_CAPTURE_SIDE = 3;

// Rounds halves away from zero, then saturates: NaN gives 0.
std::int32_t to_point_coordinate(double v);
// For rectangle corners: negative and NaN give 0, then limited to `limit`.
std::uint32_t to_corner_coordinate(double v, std::uint32_t limit);

// The window under a screen point, clipped to the frozen area; the whole
// monitor ("Desktop") when no window contains the point.
Selection snap_target_at(std::span<const SnapWindow> windows, const MonitorRect& monitor,
                         std::uint32_t frame_width, std::uint32_t frame_height, std::int32_t px,
                         std::int32_t py);

struct DragRect {
    float left, top, right, bottom;
};
DragRect clamp_drag_rect(ui::Point a, ui::Point b, float viewport_width, float viewport_height);

struct PictureRect {
    std::uint32_t x, y, width, height;
};
// The dragged rectangle in picture pixels, as the label and the capture use it.
PictureRect drag_rect_in_picture(const DragRect& rect, ui::Size viewport, std::uint32_t frame_width,
                                 std::uint32_t frame_height);

// BGRA rows of `frame_width` pixels to an RGBA copy of the rectangle; none when
// the rectangle does not lie inside the buffer.
std::optional<std::vector<std::uint8_t>> crop_to_rgba(std::span<const std::uint8_t> bgra,
                                                      std::uint32_t frame_width, std::uint32_t x,
                                                      std::uint32_t y, std::uint32_t width,
                                                      std::uint32_t height);

ui::Element paint_overlay_dim(float left, float top, float width, float height);
// Adds the dim blocks around the rectangle, its border and the label to `root`.
void paint_overlay_selection(ui::Element& root, ui::Size viewport, float x0, float y0, float x1, float y1,
                             const std::optional<std::string>& label, float scale = 1);

// Where a finished pick goes on this App; the default (empty) hands it to the delivery.
using CaptureSink = std::function<void(CaptureJob, ui::App&)>;
void set_capture_sink(ui::App& app, CaptureSink sink);
void hand_over_capture(CaptureJob job, ui::App& app);

class Overlay : public ui::View {
public:
    explicit Overlay(MonitorRect rect);

    std::optional<Selection> hovered;
    ui::FocusHandle focus;
    SnapList snap_windows;
    MonitorFrame frame;   // the frozen pixels (BGRA); empty while hidden
    ui::Picture picture;  // the same pixels as the framework draws them
    std::uint32_t frame_width = 0;
    std::uint32_t frame_height = 0;
    DragState drag = DragState::Idle;
    ui::Point press_point;
    ui::Point current_point;
    MonitorRect monitor;

    bool has_picture() const { return !picture.empty(); }

    void show_frame(MonitorFrame new_frame, SnapList snaps, ui::Window& window, ui::App& app);
    void hide(ui::Window& window, ui::App& app);

    void mouse_down(ui::MouseButton button, ui::Point position, ui::Window& window, ui::App& app);
    void mouse_move(ui::Point position, ui::Window& window, ui::App& app);
    void mouse_up(ui::MouseButton button, ui::Point position, ui::Window& window, ui::App& app);
    void pointer_left(ui::Window& window, ui::App& app);
    void key_down(const ui::Keystroke& key, ui::Window& window, ui::App& app);
    // Returns whether the hovered target changed.
    bool update_hover(ui::Point position, ui::Size viewport);

    ui::Element render(ui::Window& window, ui::App& app) override;

    // The root element's listeners.
    void on_press(const ui::MouseEvent& event, ui::Window& window, ui::App& app);
    void on_release(const ui::MouseEvent& event, ui::Window& window, ui::App& app);
    void on_move(const ui::MouseEvent& event, ui::Window& window, ui::App& app);
    void on_key(const ui::KeyEvent& event, ui::Window& window, ui::App& app);

private:
    Selection target_at_screen(std::int32_t sx, std::int32_t sy) const;
    std::pair<std::int32_t, std::int32_t> window_to_screen(ui::Point p, ui::Size viewport) const;
    void finish_selection(const Selection& pick, ui::App& app);
    bool accepts_pointer(ui::Size viewport) const;
    // The event's window point, taken from the pointer's physical position
    // when the pointer is still there: Qt rounds to whole logical pixels.
    ui::Point exact_point(const ui::App& app, ui::Point event_point, ui::Size viewport) const;
};

}  // namespace capture

/*
 * Shows one monitor's frozen screenshot and turns a click or a drag on it into a cropped capture.
 * Free functions do the coordinate work: window points are scaled by the picture-to-window size
 * ratio into picture pixels, then offset by the monitor origin into screen pixels where the snap
 * list lives. Rectangles are rounded and clamped before crop_to_rgba copies the BGRA pixels out as
 * RGBA. Overlay keeps the frame, its wrapped picture and the snap list from show_frame until hide,
 * and the root element's pointer listeners drive an Idle, Pressed, Dragging state machine. A
 * finished pick goes through finish_selection to hand_over_capture, which uses the App's capture
 * sink or starts a delivery, and then the session end is queued.
 */
#include "capture/selection.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/big_buffer.h"
#include "base/fork_join.h"
#include "base/log.h"
#include "capture/delivery.h"
#include "capture/hotkey.h"
#include "capture/overlay.h"
#include "config/settings_global.h"
#include "framework/window.h"
#include "platform/popup_window.h"

namespace capture {

namespace {

constexpr ui::Color DIM = ui::rgba(0x05030966);
constexpr ui::Color BORDER = ui::rgb(0xC2A2E9);
constexpr ui::Color LABEL_FILL = ui::rgb(0x28232F);
constexpr ui::Color LABEL_BORDER = ui::rgba(0xC2A3D033);
constexpr ui::Color LABEL_TEXT = ui::rgb(0xEEEAF2);

// Label text for a size in picture pixels, e.g. "1920 × 1080".
std::string size_text(std::uint32_t w, std::uint32_t h) { return fmt::format("{} \u00D7 {}", w, h); }

// App global holding the capture sink; when none was set, global_or_default yields an empty sink
// and hand_over_capture falls back to the delivery.
struct CaptureSinkSlot {
    CaptureSink sink;
};

// The frozen pixels as a framework picture without copying them: the
// picture keeps the grab's buffer alive. Alpha is 255 everywhere.
ui::Picture picture_of(const MonitorFrame& frame) {
    // An empty or zero-sized frame gives an empty picture, so has_picture() is false and the
    // overlay neither accepts the pointer nor draws a selection.
    if (frame.pixels.empty() || frame.width == 0 || frame.height == 0) return {};
    auto picture =
        ui::Picture::wrap_opaque_bgra(frame.pixels.owner(), frame.pixels.data(),
                                      static_cast<int>(frame.width), static_cast<int>(frame.height));
    if (!picture) return {};
    return *picture;
}

}  // namespace

// Examples: 2.5 gives 3, -2.5 gives -3, NaN gives 0; values past the int32 range saturate instead
// of overflowing the cast.
std::int32_t to_point_coordinate(double v) {
    if (std::isnan(v)) return 0;
    double r = std::round(v);  // halves away from zero
    if (r > 2147483520.0) return std::numeric_limits<std::int32_t>::max();
    if (r < -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(r);
}

// Examples with limit 1920: -3.2 gives 0, 4.4 gives 4, 1919.6 rounds to 1920 and returns the limit
// itself, so a corner may sit on the far edge.
std::uint32_t to_corner_coordinate(double v, std::uint32_t limit) {
    if (std::isnan(v) || v <= 0) return 0;
    double r = std::round(v);
    if (r >= static_cast<double>(limit)) return limit;
    return static_cast<std::uint32_t>(r);
}

Selection snap_target_at(std::span<const SnapWindow> windows, const MonitorRect& monitor,
                         std::uint32_t frame_width, std::uint32_t frame_height, std::int32_t px,
                         std::int32_t py) {
    // The fallback covers the whole frozen area: the monitor origin in screen pixels, with the
    // frame's size in pixels.
    auto whole_monitor = [&] {
        return Selection{"Desktop",
                         "",
                         monitor.x,
                         monitor.y,
                         static_cast<std::int32_t>(frame_width),
                         static_cast<std::int32_t>(frame_height)};
    };
    // The first window in the list that contains the point wins, so the list's order decides among
    // overlapping windows.
    for (const SnapWindow& w : windows) {
        // 64-bit sums: window rectangles come from other programs.
        std::int64_t x = w.x, y = w.y, right = x + w.width, bottom = y + w.height;
        // Half-open test: a point on the right or bottom edge belongs to the next window, not this
        // one.
        if (!(x <= px && px < right && y <= py && py < bottom)) continue;
        // Clipping example: window at (-100, 50) sized 500 × 300 on a 1920 × 1080 monitor at (0,
        // 0), point (10, 60): left 0, top 50, right 400, bottom 350, giving a 400 × 300 selection
        // at (0, 50).
        std::int64_t left = std::max<std::int64_t>(x, monitor.x);
        std::int64_t top = std::max<std::int64_t>(y, monitor.y);
        std::int64_t clip_right = std::min<std::int64_t>(right, std::int64_t{monitor.x} + frame_width);
        std::int64_t clip_bottom = std::min<std::int64_t>(bottom, std::int64_t{monitor.y} + frame_height);
        // The window holds the point but none of it lies in the frozen area, so the whole monitor
        // is picked instead of an empty rectangle.
        if (clip_right <= left || clip_bottom <= top) return whole_monitor();
        return Selection{w.app,
                         w.title,
                         static_cast<std::int32_t>(left),
                         static_cast<std::int32_t>(top),
                         static_cast<std::int32_t>(clip_right - left),
                         static_cast<std::int32_t>(clip_bottom - top)};
    }
    return whole_monitor();
}

// Clamps both corners into the viewport and orders them. Example, viewport 800 × 600, a = (500,
// -20), b = (100, 300): the result is left 100, top 0, right 500, bottom 300. A negative viewport
// size clamps everything to 0.
DragRect clamp_drag_rect(ui::Point a, ui::Point b, float viewport_width, float viewport_height) {
    auto cx = [&](float v) { return std::clamp(v, 0.0f, std::max(0.0f, viewport_width)); };
    auto cy = [&](float v) { return std::clamp(v, 0.0f, std::max(0.0f, viewport_height)); };
    float ax = cx(a.x), ay = cy(a.y), bx = cx(b.x), by = cy(b.y);
    return {std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by)};
}

PictureRect drag_rect_in_picture(const DragRect& r, ui::Size viewport, std::uint32_t fw, std::uint32_t fh) {
    // A zero, negative or NaN viewport size fails these tests and gives an empty rectangle instead
    // of a division by zero.
    if (!(viewport.width > 0) || !(viewport.height > 0)) return {0, 0, 0, 0};
    double sx = static_cast<double>(fw) / viewport.width;
    double sy = static_cast<double>(fh) / viewport.height;
    // Each edge is scaled and rounded on its own, so width and height come from the rounded edges.
    // Example, viewport 960 × 540, frame 1920 × 1080, rect (10, 20, 110, 70): the result is x 20,
    // y 40, 200 × 100. With left <= right, as clamp_drag_rect gives, the subtractions cannot wrap.
    std::uint32_t left = to_corner_coordinate(r.left * sx, fw);
    std::uint32_t right = to_corner_coordinate(r.right * sx, fw);
    std::uint32_t top = to_corner_coordinate(r.top * sy, fh);
    std::uint32_t bottom = to_corner_coordinate(r.bottom * sy, fh);
    return {left, top, right - left, bottom - top};
}

std::optional<std::vector<std::uint8_t>> crop_to_rgba(std::span<const std::uint8_t> bgra, std::uint32_t fw,
                                                      std::uint32_t x, std::uint32_t y, std::uint32_t w,
                                                      std::uint32_t h) {
    // Bounds are checked in 64 bits so that x + w or (y + h) * stride cannot overflow; when h is 0
    // the row check is skipped and the result is an empty vector.
    std::uint64_t stride = std::uint64_t{fw} * 4;
    if (std::uint64_t{x} + w > fw) return std::nullopt;
    if (h > 0 && (std::uint64_t{y} + h) * stride > bgra.size()) return std::nullopt;
    // Every byte is written below: the last capture's buffer, still warm,
    // serves as it is.
    std::vector<std::uint8_t> out = base::take_big_vector(std::size_t{w} * 4 * h);
    // Copies rows [first, end) of the crop; each row writes only its own part of `out`, so bands
    // can run on separate threads.
    auto copy_rows = [&](std::uint32_t first, std::uint32_t end) {
        for (std::uint32_t i = first; i < end; ++i) {
            const std::uint8_t* src = bgra.data() + (std::uint64_t{y} + i) * stride + std::uint64_t{x} * 4;
            std::uint8_t* dst = out.data() + std::size_t{i} * w * 4;
            // Whole pixels as words: the loop vectorises, bytes one by one do not.
            for (std::uint32_t j = 0; j < w; ++j) {
                std::uint32_t p;
                std::memcpy(&p, src + std::size_t{j} * 4, 4);
                // In the word read from memory on a little-endian host, B is the low byte and R
                // the third: the mask keeps G, swaps B and R, and forces alpha to 255.
                p = (p & 0x0000ff00u) | ((p >> 16) & 0xffu) | ((p & 0xffu) << 16) | 0xff000000u;
                std::memcpy(dst + std::size_t{j} * 4, &p, 4);
            }
        }
    };
    // A 4K crop is 33 MB: on one core, tens of milliseconds of the UI
    // thread between the click and the start of the delivery.
    if (std::size_t{w} * h < (std::size_t{1} << 20))
        copy_rows(0, h);
    else
        base::shared_fork_join_pool().run_bands(h, 64, [&](std::size_t first, std::size_t end) {
            // Bands split the rows; the call returns after every band is done, so `out` is
            // complete when it is returned.
            copy_rows(static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(end));
        });
    return out;
}

// One dim block at absolute window points; a negative width or height is drawn as zero.
ui::Element paint_overlay_dim(float left, float top, float width, float height) {
    return ui::div()
        .id("overlay-dim")
        .absolute()
        .left(left)
        .top(top)
        .w(std::max(0.0f, width))
        .h(std::max(0.0f, height))
        .bg(DIM);
}

void paint_overlay_selection(ui::Element& root, ui::Size viewport, float x0, float y0, float x1, float y1,
                             const std::optional<std::string>& label, float scale) {
    // On whole device pixels: at a fractional scale a 1 px line between two
    // device pixels is smeared over both, and the edges are exactly the
    // picture pixels that the capture takes.
    const float s = scale > 0 ? scale : 1;
    // Example at scale 1.5: 10.1 becomes 15.15 device pixels, rounds to 15, and back to 10.0
    // window points.
    auto snap = [s](float v) { return std::round(v * s) / s; };
    x0 = snap(x0), y0 = snap(y0), x1 = snap(x1), y1 = snap(y1);
    // At least one whole device pixel wide: at scale 1.5, round gives 2, so the border is 2 device
    // pixels, or 1.333 window points.
    const float border = std::max(1.0f, std::round(s)) / s;
    float W = viewport.width, H = viewport.height;
    // Four blocks that do not overlap: full width above y0 and below y1, then left of x0 and right
    // of x1 only between y0 and y1, so no part is dimmed twice and the rectangle stays clear.
    root.child(paint_overlay_dim(0, 0, W, y0));
    root.child(paint_overlay_dim(0, y1, W, H - y1));
    root.child(paint_overlay_dim(0, y0, x0, y1 - y0));
    root.child(paint_overlay_dim(x1, y0, W - x1, y1 - y0));
    root.child(ui::div()
                   .id("overlay-border")
                   .absolute()
                   .left(x0)
                   .top(y0)
                   .w(x1 - x0)
                   .h(y1 - y0)
                   .border(border, BORDER));
    if (!label) return;
    // The label sits 30 points above the rectangle when there is room, otherwise 6 points inside
    // its top edge; its left is kept at least 6 points from the window edge.
    float top = y0 >= 30 ? y0 - 30 : y0 + 6;
    root.child(ui::div()
                   .id("overlay-label")
                   .absolute()
                   .left(std::max(x0, 6.0f))
                   .top(top)
                   .h(26)
                   .flex_row()
                   .items_center()
                   .px(9)
                   .rounded(7)
                   .bg(LABEL_FILL)
                   .border(1, LABEL_BORDER)
                   .child(ui::text(*label).color(LABEL_TEXT).size(12).no_wrap()));
}

// Replaces any earlier sink; an empty sink restores the default hand-over to the delivery.
void set_capture_sink(ui::App& app, CaptureSink sink) { app.set_global(CaptureSinkSlot{std::move(sink)}); }

void hand_over_capture(CaptureJob job, ui::App& app) {
    // A copy: the sink may replace itself.
    if (CaptureSink sink = app.global_or_default<CaptureSinkSlot>().sink) {
        sink(std::move(job), app);
        return;
    }
    // Without a sink, the delivery starts with a clone of the current settings; a failure is only
    // logged, and the job is dropped.
    if (auto started = start_delivery(std::move(job), config::current_settings().clone()); !started)
        append_log(fmt::format("could not start delivery: {}", started.error().to_string()));
}

Overlay::Overlay(MonitorRect rect) : monitor(rect) {}

// An empty list when no snap list is set, so every point then gives the whole monitor.
Selection Overlay::target_at_screen(std::int32_t sx, std::int32_t sy) const {
    std::span<const SnapWindow> windows;
    if (snap_windows) windows = *snap_windows;
    return snap_target_at(windows, monitor, frame_width, frame_height, sx, sy);
}

std::pair<std::int32_t, std::int32_t> Overlay::window_to_screen(ui::Point p, ui::Size viewport) const {
    double px = static_cast<double>(p.x) * frame_width / viewport.width;
    double py = static_cast<double>(p.y) * frame_height / viewport.height;
    std::int64_t sx = std::int64_t{to_point_coordinate(px)} + monitor.x;
    std::int64_t sy = std::int64_t{to_point_coordinate(py)} + monitor.y;
    auto clamp32 = [](std::int64_t v) {
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
    };
    return {clamp32(sx), clamp32(sy)};
}

bool Overlay::accepts_pointer(ui::Size viewport) const {
    // Before the first layout the window may report no size; a ratio with
    // zero in it would turn every point into nonsense.
    return has_picture() && viewport.width > 0 && viewport.height > 0 && frame_width > 0 && frame_height > 0;
}

ui::Point Overlay::exact_point(const ui::App& app, ui::Point event_point, ui::Size viewport) const {
    auto pointer = overlay_pointer_position(app);
    if (!pointer) return event_point;
    // The pointer's screen pixel converted back to window points, which keeps the fraction lost in
    // the event's whole logical pixels.
    const double x = (double(pointer->x) - monitor.x) * viewport.width / frame_width;
    const double y = (double(pointer->y) - monitor.y) * viewport.height / frame_height;
    // Further than the rounding could move it: the pointer went on since the event.
    if (std::abs(x - event_point.x) > 1 || std::abs(y - event_point.y) > 1) return event_point;
    return {static_cast<float>(x), static_cast<float>(y)};
}

// Must run before the overlay takes pointer input: it sets the frame size and the picture that
// accepts_pointer checks, and resets any drag or hover of an earlier session.
void Overlay::show_frame(MonitorFrame new_frame, SnapList snaps, ui::Window& window, ui::App& app) {
    monitor = new_frame.rect;
    frame_width = new_frame.width;
    frame_height = new_frame.height;
    frame = std::move(new_frame);
    // Wraps the member `frame` after the move, so the picture refers to the buffer this view now
    // holds.
    picture = picture_of(frame);
    snap_windows = snaps ? std::move(snaps) : std::make_shared<const std::vector<SnapWindow>>();
    drag = DragState::Idle;
    hovered.reset();
    // Hover starts at once only when the pointer is already on this monitor; otherwise it waits
    // for the first move.
    if (auto pointer = overlay_pointer_position(app)) {
        auto [px, py] = *pointer;
        if (monitor.x <= px && px < std::int64_t{monitor.x} + frame_width && monitor.y <= py &&
            py < std::int64_t{monitor.y} + frame_height)
            hovered = target_at_screen(px, py);
    }
    // The focus handle is created once and reused on every later show, so key events reach on_key.
    if (!focus) focus = app.new_focus_handle();
    window.focus(focus);
    app.notify(*this);
}

// Drops the picture, the frame and the snap list, so has_picture() is false until the next
// show_frame.
void Overlay::hide(ui::Window& window, ui::App& app) {
    window.hide();
    drag = DragState::Idle;
    hovered.reset();
    snap_windows = std::make_shared<const std::vector<SnapWindow>>();
    picture = {};
    frame = {};
    app.notify(*this);
}

// Recomputes the snap target under the point; an unchanged target returns false so callers skip a
// repaint.
bool Overlay::update_hover(ui::Point position, ui::Size viewport) {
    auto [sx, sy] = window_to_screen(position, viewport);
    Selection target = target_at_screen(sx, sy);
    if (hovered && *hovered == target) return false;
    hovered = std::move(target);
    return true;
}

void Overlay::mouse_down(ui::MouseButton button, ui::Point position, ui::Window& window, ui::App& app) {
    ui::Size viewport = window.size();
    if (!accepts_pointer(viewport)) return;
    if (button == ui::MouseButton::Left) {
        position = exact_point(app, position, viewport);
        drag = DragState::Pressed;
        press_point = position;
        // A press looks like the hover it starts from: a 4K overlay is not
        // painted again for nothing while the click is on its way.
        if (update_hover(position, viewport)) app.notify(*this);
    } else if (button == ui::MouseButton::Right) {
        if (drag == DragState::Idle) {
            queue_end_overlay_session(app);
            return;
        }
        drag = DragState::Idle;
        update_hover(position, viewport);
        app.notify(*this);
    }
}

void Overlay::mouse_move(ui::Point position, ui::Window& window, ui::App& app) {
    ui::Size viewport = window.size();
    if (!accepts_pointer(viewport)) return;
    switch (drag) {
        case DragState::Idle:
            if (update_hover(position, viewport)) app.notify(*this);
            return;
        case DragState::Pressed: {
            float dx = position.x - press_point.x, dy = position.y - press_point.y;
            // A press becomes a drag only after moving DRAG_THRESHOLD points from the press; e.g.
            // a move of (3, 3) is 4.24 and starts one, (2, 2) is 2.83 and does not.
            if (std::sqrt(dx * dx + dy * dy) < DRAG_THRESHOLD) return;
            drag = DragState::Dragging;
            [[fallthrough]];
        }
        case DragState::Dragging:
            current_point = exact_point(app, position, viewport);
            app.notify(*this);
            return;
    }
}

// Only a hover is cleared when the pointer leaves; during a press or drag the state is kept for
// the release.
void Overlay::pointer_left(ui::Window&, ui::App& app) {
    if (drag != DragState::Idle || !hovered) return;
    hovered.reset();
    app.notify(*this);
}

void Overlay::mouse_up(ui::MouseButton button, ui::Point position, ui::Window& window, ui::App& app) {
    if (button != ui::MouseButton::Left) return;
    ui::Size viewport = window.size();
    DragState was = drag;
    // The state is reset before any early return, so every left release ends the gesture even when
    // it is ignored.
    drag = DragState::Idle;
    if (was == DragState::Idle || !accepts_pointer(viewport)) return;
    position = exact_point(app, position, viewport);
    if (was == DragState::Pressed) {
        auto [sx, sy] = window_to_screen(position, viewport);
        Selection target = target_at_screen(sx, sy);
        // A click takes the snapped window; its screen rectangle becomes picture pixels by
        // subtracting the monitor origin.
        if (target.width <= 0 || target.height <= 0) return;
        target.x -= monitor.x;
        target.y -= monitor.y;
        finish_selection(target, app);
        return;
    }
    DragRect r = clamp_drag_rect(press_point, position, viewport.width, viewport.height);
    PictureRect p = drag_rect_in_picture(r, viewport, frame_width, frame_height);
    // A drag under MIN_CAPTURE_SIDE picture pixels on either side is dropped; the repaint clears
    // the rectangle and the overlay stays open.
    if (p.width < MIN_CAPTURE_SIDE || p.height < MIN_CAPTURE_SIDE) {
        app.notify(*this);
        return;
    }
    // The app and title of a drag come from the window under the rectangle's centre.
    auto [sx, sy] = window_to_screen({(r.left + r.right) / 2, (r.top + r.bottom) / 2}, viewport);
    Selection named = target_at_screen(sx, sy);
    finish_selection({named.app, named.title, static_cast<std::int32_t>(p.x), static_cast<std::int32_t>(p.y),
                      static_cast<std::int32_t>(p.width), static_cast<std::int32_t>(p.height)},
                     app);
}

void Overlay::key_down(const ui::Keystroke& key, ui::Window&, ui::App& app) {
    // Shift may be held with Escape; Ctrl, Alt or Super turn it into an ordinary key.
    if (key.key == "escape" && !key.modifiers.ctrl && !key.modifiers.alt && !key.modifiers.super) {
        queue_end_overlay_session(app);
        return;
    }
    // While the overlay holds the keyboard the system-wide grab hears
    // nothing, so the hotkey's own chord is recognised here.
    if (keystroke_is_hotkey(key, app)) app.defer([](ui::App& app) { open_overlay_session(app); });
}

void Overlay::finish_selection(const Selection& pick, ui::App& app) {
    if (!has_picture() || frame.pixels.empty()) return;
    // Negative or empty picks are refused before the casts to unsigned below.
    if (pick.x < 0 || pick.y < 0 || pick.width <= 0 || pick.height <= 0) return;
    auto pixels =
        crop_to_rgba({frame.pixels.data(), frame.pixels.size()}, frame_width,
                     static_cast<std::uint32_t>(pick.x), static_cast<std::uint32_t>(pick.y),
                     static_cast<std::uint32_t>(pick.width), static_cast<std::uint32_t>(pick.height));
    // A crop outside the buffer is dropped without ending the session.
    if (!pixels) return;
    CaptureJob job;
    job.pixels = std::move(*pixels);
    job.width = static_cast<std::uint32_t>(pick.width);
    job.height = static_cast<std::uint32_t>(pick.height);
    job.app_name = pick.app;
    job.window_title = pick.title;
    job.wants_upload = false;
    job.wants_preview = true;
    hand_over_capture(std::move(job), app);
    // The session ends only after the job has been handed over.
    queue_end_overlay_session(app);
}

void Overlay::on_press(const ui::MouseEvent& event, ui::Window& window, ui::App& app) {
    mouse_down(event.button, event.position, window, app);
}

void Overlay::on_release(const ui::MouseEvent& event, ui::Window& window, ui::App& app) {
    mouse_up(event.button, event.position, window, app);
}

void Overlay::on_move(const ui::MouseEvent& event, ui::Window& window, ui::App& app) {
    mouse_move(event.position, window, app);
    // The pointer is on this monitor now, so it has left every other one.
    overlay_pointer_entered(window.id(), app);
}

void Overlay::on_key(const ui::KeyEvent& event, ui::Window& window, ui::App& app) {
    key_down(event.keystroke, window, app);
}

ui::Element Overlay::render(ui::Window& window, ui::App&) {
    // Hidden: an empty root without listeners, so a hidden overlay reacts to nothing.
    if (!has_picture()) return ui::div().id("overlay").size_full();
    ui::Size viewport = window.size();
    auto root = ui::div()
                    .id("overlay")
                    .relative()
                    .size_full()
                    .cursor(ui::Cursor::Crosshair)
                    .track_focus(focus)
                    .on_key_down(ui::view_listener(this, &Overlay::on_key))
                    .on_mouse_down(ui::MouseButton::Left, ui::view_listener(this, &Overlay::on_press))
                    .on_mouse_down(ui::MouseButton::Right, ui::view_listener(this, &Overlay::on_press))
                    .on_mouse_up(ui::MouseButton::Left, ui::view_listener(this, &Overlay::on_release))
                    .on_mouse_up_out(ui::MouseButton::Left, ui::view_listener(this, &Overlay::on_release))
                    .on_mouse_move(ui::view_listener(this, &Overlay::on_move));
    // Filled to the viewport, so picture and window points differ only by the frame-to-viewport
    // ratio used everywhere else.
    root.child(ui::picture(picture)
                   .id("overlay-picture")
                   .absolute()
                   .left(0)
                   .top(0)
                   .size_full()
                   .fit(ui::ObjectFit::Fill));
    // With no usable size the whole window is dimmed and nothing is selected.
    if (!accepts_pointer(viewport)) {
        root.child(paint_overlay_dim(0, 0, viewport.width, viewport.height));
        return root;
    }
    double to_window_x = viewport.width / frame_width, to_window_y = viewport.height / frame_height;
    if (drag == DragState::Dragging) {
        DragRect r = clamp_drag_rect(press_point, current_point, viewport.width, viewport.height);
        PictureRect p = drag_rect_in_picture(r, viewport, frame_width, frame_height);
        std::optional<std::string> label;
        // The size label appears only once the drag is large enough to be captured, matching the
        // check in mouse_up.
        if (p.width >= MIN_CAPTURE_SIDE && p.height >= MIN_CAPTURE_SIDE) label = size_text(p.width, p.height);
        paint_overlay_selection(root, viewport, r.left, r.top, r.right, r.bottom, label,
                                window.scale_factor());
    } else if (hovered) {
        // The hovered screen rectangle in window points; right and bottom edges are summed in 64
        // bits before the origin is subtracted.
        auto x0 = static_cast<float>((hovered->x - monitor.x) * to_window_x);
        auto y0 = static_cast<float>((hovered->y - monitor.y) * to_window_y);
        auto x1 = static_cast<float>((std::int64_t{hovered->x} + hovered->width - monitor.x) * to_window_x);
        auto y1 = static_cast<float>((std::int64_t{hovered->y} + hovered->height - monitor.y) * to_window_y);
        std::string label = fmt::format("{}  {}", hovered->app,
                                        size_text(static_cast<std::uint32_t>(hovered->width),
                                                  static_cast<std::uint32_t>(hovered->height)));
        paint_overlay_selection(root, viewport, x0, y0, x1, y1, label, window.scale_factor());
    } else {
        root.child(paint_overlay_dim(0, 0, viewport.width, viewport.height));
    }
    return root;
}

}  // namespace capture

// The capture viewer's zoom and pan, as plain functions over the viewer's
// state, so the rules can be tested without a window.
//
//   auto g = main_window::viewer_geometry(bounds, picture_size, window.scale_factor());
//   if (g && main_window::zoom_to(*g, main_window::zoom_in_target(*g, zoom), std::nullopt, zoom, pan_anchor))
//       app.notify(page);
//
// Lengths: the area is in window layout pixels, the picture in its own pixels,
// and a scale is layout pixels per picture pixel. The arithmetic is single
// precision throughout, so the stops compare exactly.
#pragma once

#include <optional>
#include <string>

#include "framework/element.h"
#include "framework/geometry.h"
#include "main_window/history_page.h"

namespace main_window {

// What every zoom step reads: the measured area, the picture's size and the
// window's device pixels per layout pixel.
struct ViewerGeometry {
    ui::Rect area;
    float picture_width = 0, picture_height = 0;
    float device_scale = 1;

    // Never above 1: a small picture is shown at its own size.
    float fit_scale() const;
    // One picture pixel per device pixel.
    float one_to_one_scale() const { return 1.0f / device_scale; }
    float lowest_scale() const;
    float highest_scale() const { return 8.0f / device_scale; }
    ui::Point middle() const { return {area.width / 2, area.height / 2}; }
    ui::Point corner_of(const ViewerZoom& view) const;
};

// None while nothing can be zoomed: no picture size, or an area under 1 x 1.
std::optional<ViewerGeometry> viewer_geometry(ui::Rect area, std::optional<ui::Size> picture_size,
                                              float device_scale);

// The view on screen: the free zoom, or the whole picture at the fit scale.
ViewerZoom current_view(const ViewerGeometry& g, const std::optional<ViewerZoom>& zoom);

// The next scale up or down: the fit and one-to-one scales are stops that a
// step never jumps over.
float zoom_in_target(const ViewerGeometry& g, const std::optional<ViewerZoom>& zoom);
float zoom_out_target(const ViewerGeometry& g, const std::optional<ViewerZoom>& zoom);

// Zooms to `target` (clamped to the scale limits), keeping the picture point
// under `anchor` (window pixels; the area's middle when none) in place. Within
// 0.5 % of the fit scale it returns to fit mode. Clears the pan anchor. True
// when the view changed.
bool zoom_to(const ViewerGeometry& g, float target, std::optional<ui::Point> anchor,
             std::optional<ViewerZoom>& zoom, std::optional<PanAnchor>& pan_anchor);

// Fit mode to one-to-one about `anchor`, or a free zoom back to fit mode.
bool toggle_fit(const std::optional<ViewerGeometry>& g, std::optional<ui::Point> anchor,
                std::optional<ViewerZoom>& zoom, std::optional<PanAnchor>& pan_anchor);

// One move of a pan drag with the pointer at `pointer` (window pixels).
bool pan_to(const ViewerGeometry& g, ui::Point pointer, std::optional<ViewerZoom>& zoom,
            std::optional<PanAnchor>& pan_anchor);

// The wheel's zoom factor: 1.2 to the power of the turn, a notch (3 lines)
// being one power and 60 px of a touchpad one power, at most 4 either way.
float wheel_zoom_factor(const ui::ScrollEvent& event);

// "100%": the shown scale in device pixels, rounded half away from zero.
std::string zoom_percent_label(float device_scale, float shown_scale);

}  // namespace main_window

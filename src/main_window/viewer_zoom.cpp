/*
 * Computes the capture viewer's zoom and pan from a ViewerGeometry, which viewer_geometry builds
 * only for a usable area and picture. An empty optional ViewerZoom means fit mode, the whole
 * picture centred at fit_scale. zoom_to, toggle_fit and pan_to update the view and the shared
 * PanAnchor in place, and return whether the view changed. Each placement goes through clamp_pan,
 * and stored centres are recomputed from the clamped corner.
 */
#include "main_window/viewer_zoom.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace main_window {

namespace {

// Returns the picture's offset along one axis. A picture smaller than the area is centred: area
// 800, picture 400 at scale 1 leaves 400 free, offset 200. A larger one puts centre at the middle,
// then keeps the offset between free and 0 so no edge gap shows: area 800, picture 1000, centre
// 100 gives 300, clamped to 0.
float clamp_axis(float centre, float scale, float area, float picture) {
    float drawn = picture * scale;
    float free = area - drawn;
    if (free >= 0) return free / 2;
    return std::clamp(area / 2 - centre * scale, free, 0.0f);
}

// The centre a placement really shows, so a stored view never points past
// the picture's edge and a drag back moves it at once.
ui::Point centre_of(const ViewerGeometry& g, ui::Point corner, float scale) {
    ui::Point m = g.middle();
    return {(m.x - corner.x) / scale, (m.y - corner.y) / scale};
}

// True within 0.5 % of fit on either side; zoom_to and toggle_fit treat such a scale as fit mode.
bool near_fit(const ViewerGeometry& g, float scale) {
    return std::abs(scale / g.fit_scale() - 1.0f) < 0.005f;
}

}  // namespace

ui::Point clamp_pan(const ViewerZoom& view, float area_width, float area_height, float picture_width,
                    float picture_height) {
    return {clamp_axis(view.centre.x, view.scale, area_width, picture_width),
            clamp_axis(view.centre.y, view.scale, area_height, picture_height)};
}

float ViewerGeometry::fit_scale() const {
    // Area 800x600 and picture 1600x900 give min(0.5, 0.667, 1) = 0.5.
    return std::min({area.width / picture_width, area.height / picture_height, 1.0f});
}

// Zooming out may go below fit to one-to-one, as when fit is 1 and the device scale is 2.
float ViewerGeometry::lowest_scale() const { return std::min(fit_scale(), one_to_one_scale()); }

ui::Point ViewerGeometry::corner_of(const ViewerZoom& view) const {
    return clamp_pan(view, area.width, area.height, picture_width, picture_height);
}

std::optional<ViewerGeometry> viewer_geometry(ui::Rect area, std::optional<ui::Size> picture_size,
                                              float device_scale) {
    // The negated comparisons also reject NaN, since any comparison with NaN is false.
    if (!picture_size || !(area.width >= 1) || !(area.height >= 1)) return std::nullopt;
    if (!(picture_size->width > 0) || !(picture_size->height > 0) || !(device_scale > 0)) return std::nullopt;
    return ViewerGeometry{area, picture_size->width, picture_size->height, device_scale};
}

ViewerZoom current_view(const ViewerGeometry& g, const std::optional<ViewerZoom>& zoom) {
    if (zoom) return *zoom;
    return {{g.picture_width / 2, g.picture_height / 2}, g.fit_scale()};
}

float zoom_in_target(const ViewerGeometry& g, const std::optional<ViewerZoom>& zoom) {
    float cur = current_view(g, zoom).scale;
    // A step goes up by 25 % unless a stop lies strictly between 1 % and 25 % above; the lowest
    // such stop wins. At 0.5 with one-to-one 0.6, the range (0.505, 0.625) holds 0.6, so the step
    // lands there.
    float low = 1.01f * cur, high = 1.25f * cur;
    std::optional<float> best;
    for (float stop : {g.fit_scale(), g.one_to_one_scale()})
        if (stop > low && stop < high && (!best || stop < *best)) best = stop;
    return best.value_or(high);
}

float zoom_out_target(const ViewerGeometry& g, const std::optional<ViewerZoom>& zoom) {
    float cur = current_view(g, zoom).scale;
    // The mirror of zoom_in_target: down by 1.25, or to the highest stop strictly inside the
    // range.
    float low = cur / 1.25f, high = cur / 1.01f;
    std::optional<float> best;
    for (float stop : {g.fit_scale(), g.one_to_one_scale()})
        if (stop > low && stop < high && (!best || stop > *best)) best = stop;
    return best.value_or(low);
}

namespace {

// Keeps the picture point under the anchor where it is at the new scale.
ViewerZoom zoom_about(const ViewerGeometry& g, const ViewerZoom& from, float to,
                      std::optional<ui::Point> anchor) {
    // The anchor is moved into area coordinates; q is the picture point under it, found from the
    // clamped corner so it matches what is drawn.
    ui::Point a = anchor ? ui::Point{anchor->x - g.area.x, anchor->y - g.area.y} : g.middle();
    ui::Point corner0 = g.corner_of(from);
    ui::Point q{(a.x - corner0.x) / from.scale, (a.y - corner0.y) / from.scale};
    ui::Point m = g.middle();
    // Solving for the centre that maps q back to a at the new scale; the clamp may then shift it
    // at an edge.
    ViewerZoom wanted{{q.x + (m.x - a.x) / to, q.y + (m.y - a.y) / to}, to};
    return {centre_of(g, g.corner_of(wanted), to), to};
}

}  // namespace

bool zoom_to(const ViewerGeometry& g, float target, std::optional<ui::Point> anchor,
             std::optional<ViewerZoom>& zoom, std::optional<PanAnchor>& pan_anchor) {
    // Clearing the pan anchor makes a drag in progress start again from the new view.
    float n = std::clamp(target, g.lowest_scale(), g.highest_scale());
    pan_anchor.reset();
    if (near_fit(g, n)) {
        if (!zoom) return false;
        zoom.reset();
        return true;
    }
    ViewerZoom next = zoom_about(g, current_view(g, zoom), n, anchor);
    // An equal view, such as zooming in at the highest scale, reports no change.
    if (zoom && *zoom == next) return false;
    zoom = next;
    return true;
}

bool toggle_fit(const std::optional<ViewerGeometry>& g, std::optional<ui::Point> anchor,
                std::optional<ViewerZoom>& zoom, std::optional<PanAnchor>& pan_anchor) {
    // Any free zoom goes back to fit; the geometry is needed only for the way in.
    if (zoom) {
        zoom.reset();
        return true;
    }
    if (!g) return false;
    float n = g->one_to_one_scale();
    pan_anchor.reset();
    if (near_fit(*g, n)) return false;
    zoom = zoom_about(*g, current_view(*g, std::nullopt), n, anchor);
    return true;
}

bool pan_to(const ViewerGeometry& g, ui::Point pointer, std::optional<ViewerZoom>& zoom,
            std::optional<PanAnchor>& pan_anchor) {
    if (!zoom) return false;
    // The first move only records pointer, centre and scale; later moves are measured from that
    // record.
    if (!pan_anchor) {
        pan_anchor = PanAnchor{pointer, zoom->centre, zoom->scale};
        return false;
    }
    const PanAnchor& from = *pan_anchor;
    // Dragging 100 window pixels right at scale 2 moves the centre 50 picture pixels left.
    ViewerZoom wanted{{from.centre.x - (pointer.x - from.pointer.x) / from.scale,
                       from.centre.y - (pointer.y - from.pointer.y) / from.scale},
                      from.scale};
    ViewerZoom next{centre_of(g, g.corner_of(wanted), from.scale), from.scale};
    if (*zoom == next) return false;
    zoom = next;
    return true;
}

float wheel_zoom_factor(const ui::ScrollEvent& event) {
    // Three lines give e = 1 and factor 1.2; six give 1.44.
    float per_power = event.unit == ui::ScrollUnit::Pixels ? 60.0f : 3.0f;
    float e = std::clamp(event.amount.y / per_power, -4.0f, 4.0f);
    // NaN passes through std::clamp, so it becomes factor 1.
    if (std::isnan(e)) e = 0;
    return std::pow(1.2f, e);
}

std::string zoom_percent_label(float device_scale, float shown_scale) {
    float percent = device_scale * shown_scale * 100.0f;
    // Device scale 2 and shown scale 0.5 give 100%; a non-finite product shows 0%.
    return fmt::format("{}%", std::isfinite(percent) ? std::lround(percent) : 0L);
}

}  // namespace main_window

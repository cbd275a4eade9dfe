/*
 * HeadlessSurface stands in for a desktop window with plain fields: size, bounds, visibility and
 * window states. It records activate, move and resize requests as strings in `requests`. It
 * accepts every system move and resize, so Window's press logic proceeds as it would on a desktop.
 */
#include "framework/window_surface.h"

#include "framework/window.h"

namespace ui {

// Explicit bounds take precedence over logical_size. The constructor then calls resize so that
// min_size applies from the start.
HeadlessSurface::HeadlessSurface(const WindowOptions& o)
    : size_(o.bounds ? Size{static_cast<float>(o.bounds->width), static_cast<float>(o.bounds->height)}
                     : o.logical_size),
      min_size_(o.min_size),
      bounds_(o.bounds.value_or(
          IRect{0, 0, saturate_round(o.logical_size.width), saturate_round(o.logical_size.height)})),
      visible_(o.show) {
    resize(size_);
}

void HeadlessSurface::show(bool activate) {
    visible_ = true;
    minimized_ = false;
    if (activate) active_ = true;
}

void HeadlessSurface::move_to(IRect r) {
    bounds_ = r;
    resize({static_cast<float>(r.width), static_cast<float>(r.height)});
}

void HeadlessSurface::resize(Size logical) {
    if (min_size_)
        logical = {std::max(logical.width, min_size_->width), std::max(logical.height, min_size_->height)};
    size_ = logical;
    bounds_.width = saturate_round(logical.width);
    bounds_.height = saturate_round(logical.height);
}

void HeadlessSurface::activate() {
    requests.push_back("activate");
    active_ = true;
    minimized_ = false;
}

void HeadlessSurface::toggle_maximize() {
    maximized_ = !maximized_;
    minimized_ = false;
}

bool HeadlessSurface::start_system_move() {
    requests.push_back("move");
    return true;
}

bool HeadlessSurface::start_system_resize(unsigned edges) {
    // Example: a top-left corner press records "resize 5" (EdgeTop 1 | EdgeLeft 4).
    requests.push_back("resize " + std::to_string(edges));
    return true;
}

}  // namespace ui

// The title bar the main window and the drawing editor draw themselves.
#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <optional>

#include "framework/picture.h"
#include "ui/app_icon.h"
#include "ui/kit.h"
#include "ui/theme.h"

namespace kit {

namespace {

// The window glyphs. The desktop has no icon font of ours, so they are the
// box-drawing and geometric characters every UI font fallback (DejaVu) has.
struct ButtonLook {
    const char* id;
    const char* glyph;
    ui::WindowControl control;
};

ButtonLook look_of(WindowButton button) {
    switch (button) {
        case WindowButton::Minimize:
            return {"minimize", "\u2500", ui::WindowControl::Minimize};
        case WindowButton::Maximize:
            return {"maximize", "\u25A1", ui::WindowControl::Maximize};
        case WindowButton::Close:
            break;
    }
    return {"close", "\u2715", ui::WindowControl::Close};
}

// One size at a time: the two windows that show it usually share a scale,
// and rendering (16 samples a pixel) costs far more than this lookup.
struct IconCache {
    std::mutex mutex;
    std::uint32_t pixels = 0;
    std::optional<ui::Picture> picture;
};

IconCache& icon_cache() {
    static IconCache cache;
    return cache;
}

std::optional<ui::Picture> title_icon(std::uint32_t n) {
    IconCache& cache = icon_cache();
    std::lock_guard lock(cache.mutex);
    if (cache.picture && cache.pixels == n) return cache.picture;
    std::vector<std::uint8_t> pixels = ui_kit::render_app_icon(n, {});
    if (pixels.size() < std::size_t(n) * n * 4) return std::nullopt;
    for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) std::swap(pixels[i], pixels[i + 2]);
    auto picture = ui::Picture::from_bgra(pixels, int(n), int(n));
    if (!picture) return std::nullopt;
    cache.pixels = n;
    cache.picture = *picture;
    return cache.picture;
}

}  // namespace

std::uint32_t title_icon_pixels(float scale) {
    float n = std::max(std::round(scale * 16.0f), 1.0f);
    if (std::isnan(n)) return 1;
    if (n >= float(std::numeric_limits<std::uint32_t>::max()))
        return std::numeric_limits<std::uint32_t>::max();
    return std::uint32_t(n);
}

ui::Element title_bar(const std::string& title, float scale, ui::Element middle,
                      const std::vector<WindowButton>& controls) {
    const theme::Theme& th = theme::current();
    ui::Element drag = ui::div().h_full().flex_row().items_center().gap(8).px(14).shrink_0().window_control(
        ui::WindowControl::Drag);
    std::uint32_t n = title_icon_pixels(scale);
    // A picture side is capped far below what a 32-bit size allows.
    if (n <= std::uint32_t(ui::max_picture_side))
        if (auto icon = title_icon(n)) drag.child(ui::picture(*icon).id("app-icon").wh(16, 16).shrink_0());
    drag.child(ui::div().size(13).weight(600).color(ui::rgb(th.text)).child(ui::text(title)));

    ui::Element bar =
        ui::div()
            .id("title-bar")
            .flex_row()
            .items_center()
            .h(36)
            .shrink_0()
            .bg(ui::rgb(th.title_bar))
            .border_b(1)
            .border_color(ui::rgba(th.divider))
            .child(std::move(drag))
            .child(std::move(middle))
            .child(ui::div().h_full().grow().shrink().basis(0).window_control(ui::WindowControl::Drag));
    for (WindowButton control : controls) {
        ButtonLook look = look_of(control);
        ui::Element b = ui::div()
                            .id(look.id)
                            .w(46)
                            .h_full()
                            .flex_row()
                            .items_center()
                            .justify_center()
                            .window_control(look.control)
                            .size(10)
                            .color(ui::rgb(th.text_muted))
                            .child(ui::text(look.glyph));
        b = window_button_hover_style(std::move(b), control == WindowButton::Close);
        bar.child(pressed_style(std::move(b)));
    }
    return bar;
}

}  // namespace kit

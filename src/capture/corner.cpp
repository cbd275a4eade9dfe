#include "capture/corner.h"

#include <atomic>
#include <cmath>

#include "base/log.h"
#include "capture/preview.h"
#include "capture/toast_view.h"
#include "framework/geometry.h"
#include "platform/clipboard_order.h"
#include "ui/motion.h"

namespace capture {

namespace {

// The globals live as long as the App; only the UI thread changes them, and
// none has observers, so a plain reference is handed out.
template <typename T>
T& card_global(ui::App& app) {
    if (!app.has_global<T>()) app.set_global(T{});
    return app.update_global<T>([](T& value, ui::App&) -> T& { return value; });
}

}  // namespace

ToastState& toast_state(ui::App& app) { return card_global<ToastState>(app); }
PreviewState& preview_state(ui::App& app) { return card_global<PreviewState>(app); }

void set_card_actions(ui::App& app, CardActions actions) { app.set_global(std::move(actions)); }
const CardActions& card_actions(const ui::App& app) { return app.global_or_default<CardActions>(); }

void copy_card_text(ui::App& app, std::string text) {
    if (const auto& copy = app.global_or_default<CardClipboard>().copy_text) {
        copy(std::move(text));
        return;
    }
    app.background([text = std::move(text)] {
        auto copied = platform::copy_text_to_clipboard(text);
        if (!copied) append_log("could not copy the link: " + copied.error().text);
    });
}

CornerPlacement corner_rect(const platform::WorkArea& area, float width, float height, float margin,
                            float bottom) {
    const float s = area.scale;
    const int w = ui::saturate_round(double(width) * s), h = ui::saturate_round(double(height) * s);
    const int m = ui::saturate_round(double(margin) * s), b = ui::saturate_round(double(bottom) * s);
    const std::int64_t right = std::int64_t(area.work.x) + area.work.width;
    const std::int64_t bottom_edge = std::int64_t(area.work.y) + area.work.height;
    CornerPlacement p;
    p.x = ui::saturate_int(double(right - w - m));
    p.y = ui::saturate_int(double(bottom_edge - (std::int64_t(m) + h + b)));
    p.width = w;
    p.height = h;
    p.scale = s;
    return p;
}

std::optional<CornerPlacement> place_corner_card(float width, float height, float margin, float bottom) {
    // An unreadable pointer leaves the point at the origin, like a failed query would.
    platform::ScreenPoint pointer = platform::pointer_position().value_or(platform::ScreenPoint{});
    auto area = platform::work_area_near(pointer);
    if (!area) return std::nullopt;
    return corner_rect(*area, width, height, margin, bottom);
}

ui::WindowOptions card_window_options(const std::string& title, float width, float height) {
    ui::WindowOptions options;
    options.title = title;
    options.logical_size = {width, height};
    options.kind = ui::WindowKind::Popup;
    options.focus = false;
    options.show = false;
    options.always_on_top = true;
    options.frame = false;
    options.taskbar = false;
    // The room below the card and the corners outside its rounding.
    options.transparent = true;
    return options;
}

void style_popup_window(ui::Window& window) {
    if (unsigned long id = window.native_id()) platform::style_popup_window(id);
}

float toast_lift(ui::App& app) {
    if (!app.has_global<PreviewState>()) return 0;
    const PreviewState& preview = app.global<PreviewState>();
    if (preview.visible && !preview.closing && preview.lift < 70)
        return preview.lift + PREVIEW_HEIGHT + CARD_GAP;
    return 0;
}

float preview_lift(ui::App& app) {
    if (!app.has_global<ToastState>()) return 0;
    const ToastState& toast = app.global<ToastState>();
    if (toast.visible && !toast.closing && toast.lift < 220) return toast.lift + TOAST_HEIGHT + CARD_GAP;
    return 0;
}

namespace {

std::atomic<bool> blending{true};

}  // namespace

bool cards_blend() { return blending.load(std::memory_order_relaxed); }

void set_cards_blend(bool blends) { blending.store(blends, std::memory_order_relaxed); }

bool card_motion() { return cards_blend() && kit::animations_on.load(std::memory_order_relaxed); }

void place_card(ui::App& app, ui::WindowId window, float card_width, float card_height, float lift,
                std::function<bool(ui::App&)> still_wanted) {
    auto placement =
        place_corner_card(card_width, card_height + CARD_SLIDE_ROOM, CORNER_MARGIN, lift - CARD_SLIDE_ROOM);
    if (!app.window(window)) return;
    // After the current update: showing may run the window's first render,
    // which must not happen inside the update of the view being shown.
    app.spawn([window, placement, card_height, still_wanted = std::move(still_wanted)](ui::App& app) {
        ui::Window* w = app.window(window);
        if (!w) return;
        if (placement) w->move_to({placement->x, placement->y, placement->width, placement->height});
        if (!still_wanted(app)) return;
        const unsigned long id = w->native_id();
        // Asked at every show: a compositor may have come or gone meanwhile.
        const bool blends = id ? platform::popup_window_blends(id) : cards_blend();
        set_cards_blend(blends);
        // Mapped with nothing of it showing, and given its shape only once
        // its first frame is on the screen: a window shows black until then.
        if (id) platform::blank_popup_window(id);
        w->show();
        w->on_frame_painted([still_wanted, blends, card_height, placement](ui::Window& w, ui::App& app) {
            if (!still_wanted(app)) return;
            const unsigned long id = w.native_id();
            if (!id) return;
            if (blends || !placement) {
                platform::shape_popup_window(id, 0, 0, 0);
            } else {
                // Where transparent pixels show black, the room below the card
                // and the corners outside its rounding must not show at all.
                platform::shape_popup_window(id, placement->width,
                                             ui::saturate_round(double(card_height) * placement->scale),
                                             ui::saturate_round(double(CARD_RADIUS) * placement->scale));
            }
            platform::raise_popup_window(id);
        });
        // The content changes with the blending: the card's motion and pressed look.
        w->request_redraw();
    });
}

void cut_toast_exit(ui::App& app) {
    ToastState& toast = toast_state(app);
    if (!toast.closing) return;
    ++toast.generation;
    if (!toast.window) return;
    toast.visible = false;
    toast.closing = false;
    toast_hide_now(app);
}

void cut_preview_exit(ui::App& app) {
    PreviewState& preview = preview_state(app);
    if (!preview.closing) return;
    ++preview.generation;
    if (!preview.window) return;
    preview.visible = false;
    preview.closing = false;
    preview_hide_now(app);
}

void hide_toast_now(ui::App& app) {
    ToastState& toast = toast_state(app);
    ++toast.generation;
    toast.visible = false;
    toast.closing = false;
    if (toast.window) toast_hide_now(app);
}

void hide_preview_now(ui::App& app) {
    PreviewState& preview = preview_state(app);
    ++preview.generation;
    preview.visible = false;
    preview.closing = false;
    if (preview.window) preview_hide_now(app);
}

bool hide_cards_for_session(ui::App& app) {
    bool any_visible = false;
    ToastState& toast = toast_state(app);
    if (toast.visible) {
        any_visible = true;
        ToastMessage shown = toast.closing ? ToastMessage{} : toast_message_on_card(app);
        switch (shown.kind) {
            case ToastKind::Uploading:
            case ToastKind::Uploaded:
            case ToastKind::DeletedFromImgur:
            case ToastKind::UploadStillUp:
                toast.pending = std::move(shown);
                break;
            default:
                break;
        }
        hide_toast_now(app);
    }
    PreviewState& preview = preview_state(app);
    if (preview.visible) {
        any_visible = true;
        hide_preview_now(app);
    }
    return any_visible;
}

void present_pending_toast(ui::App& app) {
    ToastState& toast = toast_state(app);
    ToastMessage pending = std::exchange(toast.pending, ToastMessage{});
    if (pending.kind != ToastKind::None) present_toast(app, std::move(pending));
}

}  // namespace capture

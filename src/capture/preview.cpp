// The preview card: show, hide, its timers, its look and its three clicks.
#include "capture/preview.h"

#include <chrono>

#include <fmt/format.h>

#include "base/log.h"
#include "capture/corner.h"
#include "capture/overlay.h"
#include "capture/toast_view.h"
#include "config/settings.h"
#include "ui/kit.h"
#include "ui/motion.h"
#include "ui/theme.h"

namespace capture {

using namespace std::chrono_literals;

namespace {

// Delay from show_preview to the first hover check. Later checks wait HOVER_RECHECK instead, so a
// card under the pointer stays until the pointer leaves it.
constexpr auto SHOW_TIME = 6s;
constexpr auto HOVER_RECHECK = 600ms;
// How long the leaving animation gets before finish_preview_exit hides the window; used only when
// card_motion() is on.
constexpr auto EXIT_TIME = 110ms;
constexpr float PICTURE_PADDING = 6;
// The bar keeps this fixed height (shrink_0); the picture area above it gets the rest of the card
// through flex_1 with min_h(0).
constexpr float BAR_HEIGHT = 38;

// Wrapping the function in a struct gives it its own global type. An App that never set one reads
// an empty function through global_or_default, and preview_hovered then asks the platform.
struct PointerSource {
    std::function<std::optional<platform::ScreenPoint>()> read;
};

// Runs f on the view and then notifies it so the window renders again. It does nothing when the
// window or view was never made or the window is gone, so callers need no checks of their own.
template <typename F>
void update_preview_view(ui::App& app, F&& f) {
    PreviewState& state = preview_state(app);
    if (!state.window || !state.view || !app.window(*state.window)) return;
    app.update(state.view, [&](PreviewView& view, ui::App& app) {
        f(view, app);
        app.notify(view);
    });
}

// Handed to place_card by show_preview; it also answers false whenever the window or view is
// missing, not only when the content is empty.
bool has_preview_content(ui::App& app) {
    PreviewState& state = preview_state(app);
    if (!state.window || !state.view || !app.window(*state.window)) return false;
    return app.read(state.view).content.has_value();
}

void preview_timeout_check(ui::App& app, std::uint64_t generation);

// The generation captured here is compared when the check runs, so any later show or hide, which
// bumps state.generation, turns this pending check into a no-op.
void preview_timeout_wait(ui::App& app, std::uint64_t generation, ui::Duration wait) {
    app.after(wait, [generation](ui::App& app) { preview_timeout_check(app, generation); });
}

// A stale generation or an unset window ends the loop. A vanished window or an unhovered pointer
// starts the normal hide, and a hovered card re-arms the check. Example: shown at 0 s and hovered
// until 7 s gives checks at 6 s (hovered), 6.6 s (hovered) and 7.2 s (not hovered), which hides
// it.
void preview_timeout_check(ui::App& app, std::uint64_t generation) {
    PreviewState& state = preview_state(app);
    if (state.generation != generation || !state.window) return;
    if (!app.window(*state.window) || !preview_hovered(app)) {
        hide_preview(app, false);
        return;
    }
    preview_timeout_wait(app, generation, HOVER_RECHECK);
}

// Runs EXIT_TIME after an animated hide. The generation check drops it when a show or another hide
// came in meanwhile, so a card shown again during its exit is not hidden by the old timer.
void finish_preview_exit(ui::App& app, std::uint64_t generation) {
    PreviewState& state = preview_state(app);
    if (state.generation != generation) return;
    state.visible = false;
    state.closing = false;
    preview_hide_now(app);
}

// Deferred so that the hide, which updates the view through app.update, runs after the click
// listener on that same view has returned.
void hide_preview_deferred(ui::App& app) {
    app.defer([](ui::App& app) { hide_preview(app, false); });
}

// Returns by value, either a clone of the Settings global or defaults when the App has none, so
// the deferred upload in upload_clicked keeps its own settings.
config::Settings settings_of(ui::App& app) {
    if (app.has_global<config::Settings>()) return app.global<config::Settings>().clone();
    return config::Settings{};
}

}  // namespace

// An empty picture gives nullopt, which callers can test before show_preview; otherwise the
// picture, id and size pass through unchanged.
std::optional<PreviewContent> preview_content(const library::HistoryEffects::Preview& preview) {
    if (preview.picture.empty()) return std::nullopt;
    return PreviewContent{preview.picture, preview.id, preview.width, preview.height};
}

// Two spaces follow "Saved", and U+00D7 is the multiplication sign: 1920 and 1080 give "Saved
// 1920 × 1080".
std::string preview_size_text(std::uint32_t width, std::uint32_t height) {
    return fmt::format("Saved  {} \u00D7 {}", width, height);
}

void set_preview_pointer_source(ui::App& app, std::function<std::optional<platform::ScreenPoint>()> source) {
    app.set_global(PointerSource{std::move(source)});
}

bool preview_hovered(ui::App& app) {
    PreviewState& state = preview_state(app);
    if (!state.window) return false;
    ui::Window* w = app.window(*state.window);
    if (!w) return false;
    // A missing window or a failed pointer reading counts as not hovered.
    const auto& source = app.global_or_default<PointerSource>().read;
    auto pointer = source ? source() : platform::pointer_position();
    if (!pointer) return false;
    ui::IRect r = w->bounds();
    // The bottom room is in logical units, so it is scaled to device pixels. Example: bounds y=100
    // and height 300, with a room of 20 at scale 1.5 → 30, give a hovered band of y in [100, 370).
    const int room = ui::saturate_round(double(CARD_SLIDE_ROOM) * w->scale_factor());
    return pointer->x >= r.x && pointer->x < r.x + r.width && pointer->y >= r.y &&
           pointer->y < r.y + r.height - room;
}

// Hides the window first, then clears the content and the closing flag, so the next render draws
// the empty div. visible and generation are left to the callers.
void preview_hide_now(ui::App& app) {
    PreviewState& state = preview_state(app);
    if (!state.window) return;
    if (ui::Window* w = app.window(*state.window)) w->hide();
    update_preview_view(app, [](PreviewView& view, ui::App&) {
        view.content.reset();
        view.closing = false;
    });
}

void show_preview(ui::App& app, PreviewContent content) {
    // Nothing is shown at all while an overlay session is on, and the call is dropped rather than
    // queued.
    if (overlay_session_active(app)) return;
    cut_toast_exit(app);
    PreviewState& state = preview_state(app);
    if (!state.window) return;
    const bool was_visible = state.visible;
    state.visible = true;
    state.closing = false;
    // Bumping the generation voids the pending timeout checks and exit of any earlier card.
    const std::uint64_t generation = ++state.generation;
    update_preview_view(app, [&](PreviewView& view, ui::App&) {
        view.content = std::move(content);
        view.closing = false;
        // card_number rises on every show, including a replacement while the card is already up.
        ++view.card_number;
    });
    // The card is placed only when it was not already visible. A second capture just swaps the
    // content and restarts the timer in place.
    if (!was_visible) {
        state.lift = preview_lift(app);
        place_card(app, *state.window, PREVIEW_WIDTH, PREVIEW_HEIGHT, state.lift, has_preview_content);
    }
    preview_timeout_wait(app, generation, SHOW_TIME);
}

void hide_preview(ui::App& app, bool immediate) {
    PreviewState& state = preview_state(app);
    // Bumped before the window check, so pending timeouts and exits are voided even when there is
    // no window.
    const std::uint64_t generation = ++state.generation;
    if (!state.window) return;
    // An immediate hide, or the hide of a card that is not visible, skips the animation.
    if (immediate || !state.visible) {
        state.closing = false;
        state.visible = false;
        preview_hide_now(app);
        return;
    }
    // closing holds the answer of card_motion(). With motion off, the card hides at once, and no
    // exit timer is set.
    state.closing = card_motion();
    if (state.closing) {
        update_preview_view(app, [](PreviewView& view, ui::App&) { view.closing = true; });
        app.after(EXIT_TIME, [generation](ui::App& app) { finish_preview_exit(app, generation); });
    } else {
        state.visible = false;
        preview_hide_now(app);
    }
}

Result<ui::WindowId> build_preview_window(ui::App& app, ui::WindowOptions options) {
    auto view = app.new_entity<PreviewView>();
    ui::Window* window = app.open_window(std::move(options), view);
    // On failure the view entity is made but not stored in the preview state; only an opened
    // window records it.
    if (!window) return base::fail("the window system refused the window");
    window->set_title("Morvane preview");
    style_popup_window(*window);
    preview_state(app).view = view;
    return window->id();
}

void create_preview_window(ui::App& app) {
    auto window = build_preview_window(
        app, card_window_options("Morvane preview", PREVIEW_WIDTH, PREVIEW_HEIGHT + CARD_SLIDE_ROOM));
    // A failure is only logged. state.window stays unset, so later show and hide calls return
    // early.
    if (!window) {
        append_log(fmt::format("could not open the preview window: {}", window.error().to_string()));
        return;
    }
    preview_state(app).window = *window;
}

ui::Element PreviewView::render(ui::Window&, ui::App&) {
    // With no content the window draws an empty full-size div, which is what preview_hide_now
    // leaves behind.
    if (!content) return ui::div().id("preview").size_full();
    const theme::Theme& t = theme::current();
    ui::Element picture_area =
        ui::div()
            .id("preview-picture")
            .flex_col()
            .flex_1()
            .min_h(0)
            .p(PICTURE_PADDING)
            .child(ui::picture(content->picture).size_full().fit(ui::ObjectFit::Contain));

    ui::Element draw_button = ui::div()
                                  .id("preview-annotate")
                                  .shrink_0()
                                  .cursor(ui::Cursor::Pointer)
                                  .px(11)
                                  .py(4)
                                  .rounded(999)
                                  .bg(ui::rgb(t.raised))
                                  .border(1, ui::rgba(t.raised_border))
                                  .size(12)
                                  .line_height(16)
                                  .weight(600)
                                  .no_wrap()
                                  .color(ui::rgb(t.text))
                                  .child(ui::text("Draw"))
                                  .on_click(ui::view_listener(this, &PreviewView::draw));
    draw_button = kit::pressed_style(kit::control_hover_style(std::move(draw_button)));

    ui::Element upload_button = ui::div()
                                    .id("preview-upload")
                                    .shrink_0()
                                    .cursor(ui::Cursor::Pointer)
                                    .px(13)
                                    .py(4)
                                    .rounded(999)
                                    .bg(ui::rgb(t.primary))
                                    .size(12)
                                    .line_height(16)
                                    .weight(600)
                                    .no_wrap()
                                    .color(ui::rgb(t.on_primary))
                                    .child(ui::text("Upload"))
                                    .on_click(ui::view_listener(this, &PreviewView::upload_clicked));
    upload_button = kit::pressed_style(kit::primary_hover_style(std::move(upload_button)));

    ui::Element bar = ui::div()
                          .id("preview-bar")
                          .flex_row()
                          .shrink_0()
                          .h(BAR_HEIGHT)
                          .items_center()
                          .gap(8)
                          .pl(11)
                          .pr(7)
                          .bg(ui::rgb(t.popup))
                          .border_t(1)
                          .border_color(ui::rgba(t.popup_border))
                          .child(kit::dot(t.success))
                          .child(ui::div()
                                     .id("preview-size")
                                     .flex_1()
                                     .min_w(0)
                                     .overflow_hidden()
                                     .size(12)
                                     .color(ui::rgb(t.text))
                                     .truncate()
                                     .child(ui::text(preview_size_text(content->width, content->height))))
                          .child(std::move(draw_button))
                          .child(std::move(upload_button));

    // A click anywhere on the card opens the History page. The Draw and Upload buttons stop
    // propagation, so their clicks do not reach it as well.
    ui::Element card = ui::div()
                           .id("preview")
                           .flex_col()
                           .rounded(CARD_RADIUS)
                           .overflow_hidden()
                           .bg(ui::rgb(t.popup))
                           .border(1, ui::rgba(t.popup_border))
                           .cursor(ui::Cursor::Pointer)
                           .on_click(ui::view_listener(this, &PreviewView::open_in_history))
                           .child(std::move(picture_area))
                           .child(std::move(bar));
    return kit::corner_card(PREVIEW_HEIGHT, closing, card_number, std::move(card), cards_blend());
}

void PreviewView::open_in_history(const ui::MouseEvent&, ui::Window&, ui::App& app) {
    // The callback and id are copied into the deferred lambda. Without a registered callback only
    // a log line is written, and the card hides either way, even with no content.
    if (content) {
        const auto& open = card_actions(app).open_main_window;
        std::uint64_t id = content->id;
        if (open) {
            app.defer([open, id](ui::App& app) { open(app, MainPage::History, id); });
        } else {
            append_log(fmt::format(
                "preview click: would open the main window on the History page at capture {}", id));
        }
    }
    hide_preview_deferred(app);
}

void PreviewView::draw(const ui::MouseEvent&, ui::Window& window, ui::App& app) {
    // The button takes the click; the card's own action must not run too.
    window.stop_propagation();
    // The hide is queued before the content check, so a click on an empty card still hides it.
    hide_preview_deferred(app);
    if (!content) return;
    std::uint64_t id = content->id;
    const auto& open = card_actions(app).open_or_focus_drawing;
    if (open) {
        app.defer([open, id](ui::App& app) { open(app, id); });
    } else {
        append_log(fmt::format("preview Draw: would open the drawing editor on capture {}", id));
    }
}

void PreviewView::upload_clicked(const ui::MouseEvent&, ui::Window& window, ui::App& app) {
    window.stop_propagation();
    hide_preview_deferred(app);
    if (!content) return;
    const std::uint64_t id = content->id;
    const library::Entry* entry =
        app.has_global<library::History>() ? app.global<library::History>().entry_for_id(id) : nullptr;
    // An id missing from the history, or an App without a History global, ends with only a log
    // line.
    if (!entry) {
        append_log(fmt::format("capture {} is not in the history, so it was not uploaded", id));
        return;
    }
    // An entry that already has a URL is not uploaded again: its link is copied now, and the link
    // toast is shown on the next turn.
    if (entry->url) {
        copy_card_text(app, *entry->url);
        app.defer([link = *entry->url](ui::App& app) { show_preview_link_toast(app, link); });
        return;
    }
    // The entry is captured by copy (*entry), so the deferred lambda does not hold the pointer
    // from entry_for_id.
    const auto& start = card_actions(app).start_history_upload;
    if (start) {
        // Deferred like the hide: the upload may raise a toast at once, and a
        // toast cuts a leaving card short, which updates this very view.
        app.defer([start, entry = *entry, settings = settings_of(app)](ui::App& app) {
            start(app, entry, settings);
        });
    } else {
        append_log(fmt::format("preview Upload: would upload capture {} from the history", id));
    }
}

}  // namespace capture

// The toast card: showing, the priority rule, display times, hiding and clicks.
#include <chrono>

#include <fmt/format.h>

#include "base/log.h"
#include "capture/corner.h"
#include "capture/overlay.h"
#include "capture/paste_queue.h"
#include "capture/toast_view.h"
#include "library/upload.h"
#include "ui/kit.h"
#include "ui/motion.h"
#include "ui/theme.h"

namespace capture {

using namespace std::chrono_literals;

namespace {

// Length of the leave motion: hide_toast schedules finish_toast_exit this long after the card
// starts closing, so the window is hidden only once the motion has had its time.
constexpr auto EXIT_TIME = 110ms;

// Applies f to the live ToastView and then notifies it so the card renders again; does nothing
// when the window was never opened, the view is missing or the app no longer has that window, so
// callers need no checks of their own.
template <typename F>
void update_toast_view(ui::App& app, F&& f) {
    ToastState& state = toast_state(app);
    if (!state.window || !state.view || !app.window(*state.window)) return;
    app.update(state.view, [&](ToastView& view, ui::App& app) {
        f(view, app);
        app.notify(view);
    });
}

// Hides only if no show or hide happened since the timer was set, since each raises the
// generation. Example: a toast shown at generation 5 with a 10 s timer is replaced at 3 s
// (generation 6); at 10 s the check sees 6 and leaves the new card alone.
void toast_timeout_check(ui::App& app, std::uint64_t generation) {
    if (toast_state(app).generation == generation) hide_toast(app);
}

// Schedules one check after the kind's display time, carrying the generation the toast was shown
// with.
void toast_timeout_loop(ui::App& app, std::uint64_t generation, int seconds) {
    app.after(std::chrono::seconds(seconds),
              [generation](ui::App& app) { toast_timeout_check(app, generation); });
}

// Ends the leave motion begun by hide_toast; if a toast was presented during the motion the
// generation differs and the new card stays on screen.
void finish_toast_exit(ui::App& app, std::uint64_t generation) {
    ToastState& state = toast_state(app);
    if (state.generation != generation) return;
    state.visible = false;
    state.closing = false;
    toast_hide_now(app);
}

void toast_exit_timer(ui::App& app, std::uint64_t generation) {
    app.after(EXIT_TIME, [generation](ui::App& app) { finish_toast_exit(app, generation); });
}

// Queued by the click actions: hiding updates the very view whose handler runs.
void hide_toast_deferred(ui::App& app) {
    app.defer([](ui::App& app) { hide_toast(app); });
}

// Passed to place_card as a predicate; true while the card holds any message.
bool has_toast_message(ui::App& app) { return toast_message_on_card(app).kind != ToastKind::None; }

}  // namespace

// Example: with Uploaded on the card, an Uploading or CaptureFailed message is dropped, while
// LinkCopied or UploadFailed replaces it; any other shown kind accepts every incoming kind.
bool toast_keeps(ToastKind shown, ToastKind incoming) {
    return (shown == ToastKind::Uploaded || shown == ToastKind::PasteProgress) &&
           (incoming == ToastKind::Uploading || incoming == ToastKind::CaptureFailed);
}

// In-progress and update-ready kinds take the theme's accent, finished outcomes its success
// colour, and every other kind, failures and None included, its warning colour.
std::uint32_t toast_dot_colour(ToastKind kind) {
    const theme::Theme& t = theme::current();
    switch (kind) {
        case ToastKind::Uploading:
        case ToastKind::Uploaded:
        case ToastKind::PasteProgress:
        case ToastKind::UpdateReady:
        case ToastKind::Updating:
            return t.accent;
        case ToastKind::LinkCopied:
        case ToastKind::DeletedFromImgur:
        case ToastKind::PasteDone:
        case ToastKind::Updated:
        case ToastKind::UpToDate:
            return t.success;
        default:
            return t.warning;
    }
}

bool toast_dot_pulses(ToastKind kind) { return kind == ToastKind::Uploading || kind == ToastKind::Updating; }

// Returns a default message of kind None when the window or view is absent, which show_toast and
// clear_paste_toast read as an empty card.
ToastMessage toast_message_on_card(ui::App& app) {
    ToastState& state = toast_state(app);
    if (!state.window || !state.view || !app.window(*state.window)) return {};
    return app.read(state.view).message;
}

// Hides first and then clears the message and the closing flag, so the next present starts from an
// empty card; ToastState's visible flag is left to the caller.
void toast_hide_now(ui::App& app) {
    ToastState& state = toast_state(app);
    if (!state.window) return;
    if (ui::Window* w = app.window(*state.window)) w->hide();
    update_toast_view(app, [](ToastView& view, ui::App&) {
        view.message = {};
        view.closing = false;
    });
}

// During an overlay session the message only competes with the pending one, under the same
// priority rule; otherwise the rule is checked against the card unless it is closing, since a card
// on its way out yields to anything new.
void show_toast(ui::App& app, ToastMessage message) {
    ToastState& state = toast_state(app);
    if (overlay_session_active(app)) {
        if (state.pending.kind != ToastKind::None && toast_keeps(state.pending.kind, message.kind)) return;
        state.pending = std::move(message);
        return;
    }
    if (!state.closing && state.window) {
        if (toast_keeps(toast_message_on_card(app).kind, message.kind)) return;
    }
    present_toast(app, std::move(message));
}

// The display time is read before any state changes; cut_preview_exit runs even when there is no
// toast window.
void present_toast(ui::App& app, ToastMessage message) {
    const int seconds = toast_display_seconds(message.kind);
    cut_preview_exit(app);
    ToastState& state = toast_state(app);
    if (!state.window) return;
    const bool was_visible = state.visible;
    state.visible = true;
    state.closing = false;
    // The new generation voids every pending timeout and exit timer of earlier cards.
    const std::uint64_t generation = ++state.generation;
    update_toast_view(app, [&](ToastView& view, ui::App&) {
        view.message = std::move(message);
        view.closing = false;
        // Raising card_number gives each message its own enter motion even when the same kind
        // repeats.
        ++view.card_number;
    });
    // Placement happens only when the card was hidden; a replacement keeps the current lift and
    // position.
    if (!was_visible) {
        state.lift = toast_lift(app);
        place_card(app, *state.window, TOAST_WIDTH, TOAST_HEIGHT, state.lift, has_toast_message);
    }
    // Kinds with 0 seconds (Uploading, PasteProgress, UpdateReady, Updating) get no timer and stay
    // until replaced, clicked or hidden.
    if (seconds > 0) toast_timeout_loop(app, generation, seconds);
}

void hide_toast(ui::App& app) {
    ToastState& state = toast_state(app);
    // Raised before the window check, so even without a window any pending timeout is voided.
    const std::uint64_t generation = ++state.generation;
    if (!state.window) return;
    // A card that is not visible skips the motion and is emptied at once.
    if (!state.visible) {
        state.closing = false;
        toast_hide_now(app);
        return;
    }
    // With card motion on, the view is marked closing and the window hides after EXIT_TIME;
    // otherwise it hides immediately.
    state.closing = card_motion();
    if (state.closing) {
        update_toast_view(app, [](ToastView& view, ui::App&) { view.closing = true; });
        toast_exit_timer(app, generation);
    } else {
        state.visible = false;
        toast_hide_now(app);
    }
}

// The pending copy is dropped too, so a progress toast held over an overlay session never comes up
// after pasting ended; a closing card is left to finish its motion.
void clear_paste_toast(ui::App& app) {
    ToastState& state = toast_state(app);
    if (state.pending.kind == ToastKind::PasteProgress) state.pending = {};
    if (!state.closing && state.window && toast_message_on_card(app).kind == ToastKind::PasteProgress)
        hide_toast(app);
}

// The count comes from the upload_queue_length callback when one is set, else from the library's
// global queue length; it feeds the "more uploading" part of the title.
void show_preview_link_toast(ui::App& app, std::string link) {
    const auto& queue_length = card_actions(app).upload_queue_length;
    std::uint64_t waiting = queue_length ? queue_length() : library::UPLOAD_QUEUE_LEN.load();
    show_toast(app, ToastMessage{.kind = ToastKind::LinkCopied, .count = waiting, .link = std::move(link)});
}

// Stores the view in ToastState before returning; the window id is stored only by
// create_toast_window, and only on success.
Result<ui::WindowId> build_toast_window(ui::App& app, ui::WindowOptions options) {
    auto view = app.new_entity<ToastView>();
    ui::Window* window = app.open_window(std::move(options), view);
    if (!window) return base::fail("the window system refused the window");
    window->set_title("Morvane toast");
    style_popup_window(*window);
    toast_state(app).view = view;
    return window->id();
}

void create_toast_window(ui::App& app) {
    // The window is taller than the card by CARD_SLIDE_ROOM.
    auto window = build_toast_window(
        app, card_window_options("Morvane toast", TOAST_WIDTH, TOAST_HEIGHT + CARD_SLIDE_ROOM));
    // On failure ToastState.window stays empty, and showing and hiding then do nothing on screen.
    if (!window) {
        append_log(fmt::format("could not open the toast window: {}", window.error().to_string()));
        return;
    }
    toast_state(app).window = *window;
}

ui::Element ToastView::render(ui::Window&, ui::App&) {
    // An empty message still renders the element with id "toast", filling the window, so nothing
    // visible is drawn.
    if (message.kind == ToastKind::None) return ui::div().id("toast").size_full();
    // Message kinds get one title block capped at 34 px, two lines of 17 px; every other kind gets
    // a title and a subtitle, each truncated to one line.
    const theme::Theme& t = theme::current();
    const std::uint32_t dot_colour = toast_dot_colour(message.kind);
    // Titles and subtitles carry links and error texts from image hosts:
    // they are drawn as plain text, never interpreted as markup.
    // A sentence of its own is longer than a title: it wraps onto the
    // subtitle's line instead of being cut off.
    ui::Element texts = message.kind == ToastKind::Message
                            ? ui::div().flex_col().flex_1().min_w(0).overflow_hidden().child(
                                  ui::div()
                                      .id("toast-title")
                                      .size(13)
                                      .line_height(17)
                                      .weight(600)
                                      .color(ui::rgb(t.text))
                                      .max_h(34)
                                      .overflow_hidden()
                                      .child(ui::text(message.text)))
                            : ui::div()
                                  .flex_col()
                                  .flex_1()
                                  .min_w(0)
                                  .overflow_hidden()
                                  .child(ui::div()
                                             .id("toast-title")
                                             .size(13)
                                             .line_height(18)
                                             .weight(600)
                                             .color(ui::rgb(t.text))
                                             .truncate()
                                             .overflow_hidden()
                                             .child(ui::text(toast_title(message))))
                                  .child(ui::div()
                                             .id("toast-subtitle")
                                             .size(12)
                                             .line_height(16)
                                             .color(ui::rgb(t.text_muted))
                                             .truncate()
                                             .overflow_hidden()
                                             .child(ui::text(toast_subtitle(message))));
    // The whole card is the click target; clicked decides by kind what a click does.
    ui::Element card =
        ui::div()
            .id("toast")
            .flex_row()
            .items_center()
            .gap(11)
            .px(14)
            .rounded(CARD_RADIUS)
            .bg(ui::rgb(t.popup))
            .border(1, ui::rgba(t.popup_border))
            .cursor(ui::Cursor::Pointer)
            .on_click(ui::view_listener(this, &ToastView::clicked))
            .child(toast_dot_pulses(message.kind) ? kit::pulse_dot(dot_colour) : kit::dot(dot_colour))
            .child(std::move(texts));
    // cards_blend picks the pressed look: pressed_style when it is true, else pressed_colour_style
    // given the popup colour.
    const bool blends = cards_blend();
    card = blends ? kit::pressed_style(std::move(card)) : kit::pressed_colour_style(std::move(card), t.popup);
    // corner_card receives closing and card_number from the view, so present_toast and hide_toast
    // drive the motions only through those two fields.
    return kit::corner_card(TOAST_HEIGHT, closing, card_number, std::move(card), blends);
}

void ToastView::clicked(const ui::MouseEvent&, ui::Window&, ui::App& app) {
    // Actions that reach outside the card are deferred rather than run inside the click handler; a
    // missing callback is only logged.
    const CardActions& actions = card_actions(app);
    switch (message.kind) {
        case ToastKind::LinkCopied:
        case ToastKind::Uploaded:
            // Copies the link the card shows, for both link kinds.
            copy_card_text(app, message.link);
            hide_toast_deferred(app);
            break;
        case ToastKind::UploadNotSetUp:
        case ToastKind::NotElevated:
            if (actions.open_main_window) {
                app.defer([open = actions.open_main_window](ui::App& app) {
                    open(app, MainPage::Settings, std::nullopt);
                });
            } else {
                append_log("toast click: would open the main window on the Settings page");
            }
            hide_toast_deferred(app);
            break;
        case ToastKind::PasteProgress:
            // A post, not a send: the click never waits for the paste thread.
            post_paste_queue_stop();
            hide_toast_deferred(app);
            break;
        case ToastKind::UpdateReady:
            // No hide: the update replaces this toast with "Updating to ...".
            if (actions.start_update) {
                app.defer([start = actions.start_update](ui::App& app) { start(app); });
            } else {
                append_log("toast click: would start the update");
            }
            break;
        // Every other kind, failures and confirmations alike, just dismisses the card on click.
        default:
            hide_toast_deferred(app);
            break;
    }
}

}  // namespace capture

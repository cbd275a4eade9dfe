/*
 * Finishes the drawing editor. With shapes, Drawing::finish commits pending work and marks the
 * view finishing. It then puts what the delivery needs into a Handover and paints the marks into a
 * copy of the picture on the background executor. finish_drawing_task turns the painted pixels
 * into a capture job and starts the delivery, through the DrawingDelivery global when one is set.
 * On success the window closes and any text problem is reported. On failure the log and a toast
 * report it and finishing is cleared, so the user can retry. Without shapes, finish closes at
 * once, handling Upload for the existing capture first.
 */
#include "annotate/finish.h"

#include <fmt/format.h>

#include <utility>

#include "annotate/drawing.h"
#include "annotate/export.h"
#include "base/log.h"
#include "capture/corner.h"
#include "capture/delivery.h"
#include "capture/toast.h"
#include "capture/toast_view.h"
#include "config/settings_global.h"
#include "library/history.h"
#include "library/upload_history.h"

namespace annotate {

namespace {

// global_or_default means no global needs to be set; an empty start function falls through to the
// real delivery.
Result<void> start_drawing_delivery(ui::App& app, capture::CaptureJob job, config::Settings settings) {
    if (const auto& start = app.global_or_default<DrawingDelivery>().start)
        return start(std::move(job), std::move(settings));
    return capture::start_delivery(std::move(job), std::move(settings));
}

// What the finishing task carries from the press to the end of the render.
struct Handover {
    std::string app_name;
    std::string title;
    config::Settings settings;
    bool upload = false;
    // A weak handle, so the task does not keep a closed editor alive; the window id is kept
    // separately because close_window takes an id.
    ui::WeakEntity<Drawing> view;
    ui::WindowId window = 0;
};

// The painted pixels are moved into the job, and wants_preview is false.
void finish_drawing_task(Handover handover, MarkedUpPicture painted, ui::App& app) {
    capture::CaptureJob job{
        .pixels = std::move(painted.picture.pixels),
        .width = painted.picture.width,
        .height = painted.picture.height,
        .app_name = std::move(handover.app_name),
        .window_title = std::move(handover.title),
        .wants_upload = handover.upload,
        .wants_preview = false,
    };
    auto started = start_drawing_delivery(app, std::move(job), std::move(handover.settings));
    // The view may have been closed while the painting ran; in that case nothing is reset and no
    // window is closed.
    auto view = handover.view.upgrade();
    if (!started) {
        // Closing now would throw the drawing away: the editor stays, with
        // its marks, so the user can try again or copy the work elsewhere.
        append_log(
            fmt::format("could not start the delivery of the drawing: {}", started.error().to_string()));
        capture::show_toast(app, {.kind = capture::ToastKind::Message, .text = DELIVERY_NOT_STARTED_TOAST});
        if (view)
            app.update(*view, [](Drawing& d, ui::App& app) {
                // Clearing finishing resets the footer hint and lifts the early return in finish,
                // so Save and Upload work again.
                d.finishing = false;
                app.notify(d);
            });
        return;
    }
    if (view) app.close_window(handover.window);
    // Runs even when the view is gone, since the delivery did start.
    report_text_outcome(painted.outcome, app);
}

}  // namespace

// Returns an empty view for AllDrawn, which report_text_outcome treats as nothing to report.
std::string_view text_outcome_message(TextOutcome outcome) {
    switch (outcome) {
        case TextOutcome::NoFont:
            return "The shapes were saved, but the words were not: no font to draw them with.";
        case TextOutcome::MissingGlyphs:
            return "Some letters are not what you typed: this font does not have them.";
        case TextOutcome::AllDrawn:
            break;
    }
    return {};
}

void report_text_outcome(TextOutcome outcome, ui::App& app) {
    std::string_view message = text_outcome_message(outcome);
    if (message.empty()) return;
    append_log(message);
    capture::show_toast(app, {.kind = capture::ToastKind::Message, .text = std::string(message)});
}

void Drawing::finish(bool upload, ui::Window& window, ui::App& app) {
    // The guard makes presses during a running export do nothing.
    if (finishing) return;
    // A pending shape and text are committed first, so an unfinished mark is part of both the
    // export and the shapes check below.
    commit_shape();
    commit_text();
    if (!shapes.empty()) {
        finishing = true;
        app.notify(*this);
        Handover handover{
            .app_name = this->app,
            .title = title,
            .settings = app.global<config::Settings>().clone(),
            .upload = upload,
            .view = ui::Entity<Drawing>::from_view(this)->downgrade(),
            .window = window.id(),
        };
        // The picture and shapes are copied into the background lambda by init-capture, and the
        // settings are cloned, so the task owns all its inputs.
        app.background(
            [picture = picture, marks = shapes] { return render_marked_up_picture(picture, marks); },
            [handover = std::move(handover)](MarkedUpPicture painted, ui::App& app) mutable {
                finish_drawing_task(std::move(handover), std::move(painted), app);
            });
        return;
    }
    // Without marks there is nothing new to save, so Save only closes. Upload acts on the capture
    // that was drawn on: it is uploaded when it has no link yet; otherwise its link is copied and
    // a link toast is shown on a later turn.
    if (upload) {
        const library::Entry* entry = app.has_global<library::History>()
                                          ? app.global<library::History>().entry_for_id(capture_id)
                                          : nullptr;
        if (!entry) {
            append_log(fmt::format("capture {} is not in the history, so it was not uploaded", capture_id));
        } else if (!entry->url) {
            library::start_history_upload(app, *entry, app.global<config::Settings>().clone());
        } else {
            capture::copy_card_text(app, *entry->url);
            app.defer([link = *entry->url](ui::App& app) { capture::show_preview_link_toast(app, link); });
        }
    }
    // Reached for both Save and Upload when there are no marks, whatever the history lookup found.
    app.close_window(window.id());
}

}  // namespace annotate

/*
 * Connects the lower subsystems to the ones above them by storing functions and starting observers
 * on the App. follow_settings applies the Settings global's theme and animation switch now and on
 * every change. Preview and upload events become cards and toasts. Card actions and main-window
 * services are filled with functions from the library, drawing, update and main-window code and
 * stored as globals.
 */
#include "app/wiring.h"

#include "annotate/open_drawings.h"
#include "app/settings_page_services.h"
#include "app/shell.h"
#include "base/log.h"
#include "capture/corner.h"
#include "capture/preview.h"
#include "capture/toast.h"
#include "capture/upload_toast.h"
#include "config/settings.h"
#include "framework/app.h"
#include "library/upload_history.h"
#include "main_window/main_window.h"
#include "platform/desktop_animations.h"
#include "ui/motion.h"
#include "ui/theme.h"
#include "update/updates.h"

namespace app {

namespace {

void apply_settings(ui::App& app) {
    const config::Settings& settings = app.global<config::Settings>();
    theme::apply_setting(app, settings.theme);
    kit::sync_animations(app, settings.animations);
}

}  // namespace

void follow_settings(ui::App& app) {
    apply_settings(app);
    // The observer is detached, so it is not tied to a handle kept here.
    app.observe_global<config::Settings>(apply_settings).detach();
    // The desktop's animation switch is a D-Bus read: it is kept, and read
    // again off the UI thread, so a settings change never waits for the bus.
    kit::refresh_desktop_animations(app, apply_settings);
    // Captures app by reference; each desktop change updates the cache first, then reapplies the
    // settings so they see the new value.
    platform::watch_desktop_animations([&app](std::optional<bool> on) {
        kit::set_cached_desktop_animations(on);
        apply_settings(app);
    });
}

void show_capture_preview(ui::App& app, library::HistoryEffects::Preview preview) {
    // When preview_content yields nothing, the capture shows no card.
    if (auto content = capture::preview_content(preview)) capture::show_preview(app, std::move(*content));
}

void show_upload_event(ui::App& app, library::UploadEvent event) {
    capture::show_toast(app, capture::upload_toast(event));
}

void install_card_actions(ui::App& app) {
    capture::CardActions actions = capture::card_actions(app);
    actions.start_history_upload = [](ui::App& app, library::Entry entry, config::Settings settings) {
        library::start_history_upload(app, entry, std::move(settings));
    };
    actions.open_or_focus_drawing = annotate::open_or_focus_drawing;
    // Read at each call, so the cards see the queue's current length.
    actions.upload_queue_length = [] { return library::UPLOAD_QUEUE_LEN.load(); };
    actions.start_update = [](ui::App& app) { update::start_update(app); };
    actions.open_main_window = [](ui::App& app, capture::MainPage page,
                                  std::optional<std::uint64_t> capture) {
        main_window::open_main_window(app, page, capture);
    };
    capture::set_card_actions(app, std::move(actions));
}

void install_main_window_services(ui::App& app) {
    main_window::MainWindowServices services;
    services.settings = settings_page_services();
    services.history.open_picture = open_picture;
    services.history.show_picture_in_folder = show_picture_in_folder;
    services.history.open_or_focus_drawing = [](ui::App& app, std::uint64_t capture) {
        // Looked up when called, not when installed, so the drawing action from
        // install_card_actions is found whichever of the two runs first; without one the request
        // is only logged.
        const auto& open = capture::card_actions(app).open_or_focus_drawing;
        if (open)
            open(app, capture);
        else
            append_log("asked to draw on a capture, which the drawing editor cannot do yet");
    };
    app.set_global(std::move(services));
}

}  // namespace app

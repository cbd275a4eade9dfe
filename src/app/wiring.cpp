#include "app/wiring.h"

#include "capture/corner.h"
#include "capture/preview.h"
#include "capture/toast.h"
#include "capture/upload_toast.h"
#include "config/settings.h"
#include "framework/app.h"
#include "library/upload_history.h"
#include "ui/motion.h"
#include "ui/theme.h"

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
    app.observe_global<config::Settings>(apply_settings).detach();
}

void show_capture_preview(ui::App& app, library::HistoryEffects::Preview preview) {
    if (auto content = capture::preview_content(preview)) capture::show_preview(app, std::move(*content));
}

void show_upload_event(ui::App& app, library::UploadEvent event) {
    capture::show_toast(app, capture::upload_toast(event));
}

void install_card_actions(ui::App&) {
    capture::CardActions actions = capture::card_actions();
    actions.start_history_upload = [](ui::App& app, library::Entry entry, config::Settings settings) {
        library::start_history_upload(app, entry, std::move(settings));
    };
    actions.upload_queue_length = [] { return library::UPLOAD_QUEUE_LEN.load(); };
    capture::set_card_actions(std::move(actions));
}

}  // namespace app

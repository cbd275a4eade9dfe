/*
 * Keeps the App that owns the Settings global so free functions can reach it; install_settings
 * must run first, and reading or updating before that is fatal.
 */
#include "config/settings_global.h"

#include "framework/app.h"

namespace config {

namespace {
ui::App* settings_app = nullptr;

ui::App& owner() {
    if (!settings_app) ui::fatal("the Settings global was used before it was installed");
    return *settings_app;
}
}  // namespace

void install_settings(ui::App& app, Settings settings) {
    settings_app = &app;
    app.set_global(std::move(settings));
}

const Settings& current_settings() { return owner().global<Settings>(); }

Result<void> update_settings(const std::function<Result<void>(Settings&)>& f) {
    return owner().update_global<Settings>([&](Settings& settings, ui::App&) { return f(settings); });
}

}  // namespace config

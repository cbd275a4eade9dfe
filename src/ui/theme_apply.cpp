// Selecting the theme from the settings and the desktop's appearance.
#include "app/settings.h"
#include "framework/app.h"
#include "ui/theme.h"

namespace theme {

void apply_setting(ui::App& app) {
    const bool light = app.appearance() == ui::Appearance::Light;
    std::string key = app.has_global<app::Settings>() ? app.global<app::Settings>().theme : std::string("razozo");
    if (exchange_index(index_for_setting(key, light))) app.refresh_windows();
}

void on_settings_change(ui::App& app) { apply_setting(app); }

}  // namespace theme

// Selecting the theme from the settings and the desktop's appearance.
#include "framework/app.h"
#include "ui/theme.h"

namespace theme {

void apply_setting(ui::App& app, std::string_view key) {
    const bool light = app.appearance() == ui::Appearance::Light;
    if (exchange_index(index_for_setting(key, light))) app.refresh_windows();
}

}  // namespace theme

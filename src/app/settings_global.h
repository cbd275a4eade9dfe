// The Settings global: the record the whole program reads, owned by the UI thread.
//
//   const app::Settings& s = app::current_settings();
//
// Installed once by the launch; only the setters change it.
#pragma once

#include "app/settings.h"

namespace app {

void install_settings(Settings settings);
const Settings& current_settings();
Settings& settings_for_update();

}  // namespace app

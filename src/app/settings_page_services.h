// The Settings page's services as the program provides them: the page's own
// layer gives what lies below it, the application core adds the sign-in entry,
// the trust checks and the desktop's links and folders.
//
//   auto page = main_window::SettingsPage::create(window, app, app::settings_page_services());
#pragma once

#include "main_window/settings_services.h"

namespace app {

main_window::SettingsServices settings_page_services();

}  // namespace app

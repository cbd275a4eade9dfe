// The launch step: the first callback on the UI thread, once the UI exists.
//
//   app::on_launch(std::move(state));     // main, right after creating the UI
//
// It installs the Settings global, starts what the program runs on (tray,
// windows, background services, hotkey, the single-instance listener), opens
// the first window when one is due, saves the settings on a first run and
// writes the "ready" line.
#pragma once

#include <string_view>

#include "app/settings.h"

namespace app {

// What main hands to the launch, in this order.
struct LaunchState {
    Settings settings;
    bool open_settings = false;  // "--settings", or a first run
    bool open_history = false;   // "--history"
    bool first_run = false;      // the settings file was missing before the load
    bool admin_declined = false; // the administrator relaunch did not start a copy
    bool admin_refused = false;  // the relaunch was wanted but the location check refused it
    bool after_update = false;   // "--after-update"
};

void on_launch(LaunchState state);

// The one way the launch gives up: log, warning box, no tray, quit.
void fatal_start_error(std::string_view text);

}  // namespace app

// The launch step: the first callback on the UI thread, once the UI exists,
// and the pieces that keep the process alive and end it.
//
//   app.run([state](ui::App& app) mutable { app::on_launch(std::move(state), app); });
//
// It installs the Settings global, the theme and the animations switch, opens
// the hidden keep-alive window, watches for the session ending, creates the
// tray, starts the background services in a fixed order, registers the
// hotkey, listens for second copies, opens the first window when one is due,
// saves the settings on a first run and writes the "ready" line.
#pragma once

#include <optional>
#include <string_view>

#include "base/error.h"
#include "capture/main_page.h"
#include "config/settings.h"
#include "framework/app.h"
#include "update/release.h"

namespace app {

// What main hands to the launch, in this order.
struct LaunchState {
    config::Settings settings;
    bool open_settings = false;        // "--settings", or a first run
    bool open_history = false;         // "--history"
    bool first_run = false;            // the settings file was missing before the load
    bool admin_declined = false;       // the administrator relaunch did not start a copy
    bool admin_refused = false;        // the relaunch was wanted but the location check refused it
    bool after_update = false;         // "--after-update"
    update::ReleaseFeed release_feed;  // built into the program
};

void on_launch(LaunchState state, ui::App& app);

// The root view of the hidden keep-alive window: one empty container.
class KeepAlive : public ui::View {
public:
    ui::Element render(ui::Window& window, ui::App& app) override;
};
ui::WindowOptions keep_alive_options();
Result<ui::Window*> open_keep_alive_window(ui::WindowOptions options, ui::App& app);
// Declines every request to close the keep-alive window, with a log line.
bool refuse_keep_alive_close(ui::Window& window, ui::App& app);

// The one way the launch gives up: log, warning box, no tray, quit.
void fatal_start_error(std::string_view text, ui::App& app);

// Calls into subsystems that the tray and the launch reach. Each names where
// the owning subsystem's entry point goes once it exists.
void open_main_window_request(ui::App& app, capture::MainPage page);
void check_for_updates_request(ui::App& app);
// Stops the paste queue with its 2000 ms bound before the program ends.
void stop_paste_queue_for_exit();
// The orderly end: the paste queue stopped, the tray icon removed, the loop quit.
void quit_in_order(ui::App& app);

}  // namespace app

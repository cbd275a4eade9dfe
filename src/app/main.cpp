// Morvane's entry point: decides, in a fixed order, whether this copy runs at
// all, then runs the UI on this thread until the program quits.

#include <fmt/format.h>
#include <sys/stat.h>

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/command_line.h"
#include "config/error_box.h"
#include "app/home.h"
#include "app/launch.h"
#include "app/panic_log.h"
#include "config/settings.h"
#include "app/sign_in.h"
#include "app/trust.h"
#include "base/log.h"
#include "base/thread.h"
#include "base/time_format.h"
#include "framework/app.h"
#include "platform/elevation.h"
#include "platform/instance.h"
#include "platform/message_box.h"
#include "platform/panic.h"
#include "platform/paths.h"

namespace {

using namespace std::chrono_literals;

constexpr std::string_view PRODUCT = "Morvane";
constexpr std::string_view VERSION = "0.2.4";
constexpr std::string_view BUILD_KIND = "release";

std::string first_log_line() {
    std::string line = fmt::format("{} {} {}", PRODUCT, VERSION, BUILD_KIND);
    auto exe = platform::current_exe();
    if (!exe) return line;
    struct stat st {};
    if (::stat(exe->c_str(), &st) == 0) {
        auto written = std::chrono::system_clock::from_time_t(st.st_mtim.tv_sec);
        line += ", written " + base::format_local_time(written, "%Y-%m-%d %H:%M");
    }
    return line + ", from " + exe->string();
}

// Answers true when this copy handed over or relaunched and must end now.
bool relaunch_as_administrator(const app::CommandLine& options, const std::vector<std::string>& args,
                               app::LaunchState& state) {
    bool wanted = !options.elevated && !platform::process_is_elevated() && config::read_run_as_admin();
    // Computed once per process whatever was found; the Settings page shows it later.
    const auto& refusal = app::elevation_refusal();
    if (!wanted) return false;
    if (refusal) {
        append_log("not asking for administrator rights: " + *refusal);
        state.admin_refused = true;
        return false;
    }
    auto exe = platform::current_exe();
    if (!exe) {
        state.admin_declined = true;
        return false;
    }
    if (platform::relaunch_elevated(*exe, args) == platform::Relaunch::Started) {
        append_log("relaunched as administrator, and this copy closed");
        return true;
    }
    state.admin_declined = true;
    return false;
}

bool wait_for_instance_lock(bool after_update) {
    int tries = after_update ? 75 : 1;
    for (int attempt = 1; attempt <= tries; ++attempt) {
        if (app::acquire_instance_lock()) return true;
        if (attempt < tries) std::this_thread::sleep_for(200ms);
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    // Restricting where libraries load from has no counterpart here: the
    // dynamic loader only searches the system's paths for this program.
    platform::install_panic_hook(&app::log_panic);

    std::vector<std::string> args(argv + 1, argv + argc);
    app::CommandLine options = app::parse_command_line(args);

    app::migrate_legacy_home(options.after_update);
    app::open_log();
    append_log(first_log_line());

    if (!std::getenv("MORVANE_HOME")) {
        app::carry_over_sign_in_entry();
        app::repair_uninstall_entry();
    }

    if (!options.after_update && platform::signal_running_instance(app::instance_socket())) {
        append_log("a second copy asked the running one to open its window, and closed");
        return 0;
    }

    app::LaunchState state;
    if (relaunch_as_administrator(options, args, state)) return 0;

    if (!wait_for_instance_lock(options.after_update)) {
        append_log("another copy still holds the lock, so this one closed");
        return 0;
    }

    state.first_run = config::settings_file_missing();
    state.settings = config::load_settings();
    if (options.hotkey) state.settings.hotkey = *options.hotkey;
    state.open_settings = options.settings || state.first_run;
    state.open_history = options.history;
    state.after_update = options.after_update;

    if (!platform::display_reachable()) {
        // No UI can start: the box text goes to standard error.
        platform::set_message_box_ui(false);
        append_log("cannot start: could not open its window (no display)");
        config::show_error_box("Morvane could not open its window (no display) and has to close.");
        append_log("closed");
        return 0;
    }
    {
        ui::App ui_app(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);
        platform::set_message_box_ui(true);
        ui_app.run(
            [state = std::move(state)](ui::App& app) mutable { app::on_launch(std::move(state), app); });
        // Every long-lived worker stops here, with a bound, so none keeps the process alive.
        base::stop_workers(2000ms);
    }
    append_log("closed");
    // Workers that missed the deadline are still running; ending here, without
    // the static destructors, keeps them from touching torn-down state. The
    // log is written unbuffered, so nothing is lost.
    std::fflush(nullptr);
    std::_Exit(0);
}

// Morvane's entry point: decides, in a fixed order, whether this copy runs at
// all, then runs the UI on this thread until the program quits.

#include <fmt/format.h>
#include <pwd.h>
#include <sys/stat.h>

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/command_line.h"
#include "app/home.h"
#include "app/launch.h"
#include "app/panic_log.h"
#include "app/sign_in.h"
#include "app/startup.h"
#include "app/trust.h"
#include "base/big_buffer.h"
#include "base/home_file.h"
#include "base/log.h"
#include "base/thread.h"
#include "base/time_format.h"
#include "base/utf8.h"
#include "config/error_box.h"
#include "config/settings.h"
#include "framework/app.h"
#include "platform/display_loss.h"
#include "platform/elevation.h"
#include "platform/instance.h"
#include "platform/message_box.h"
#include "platform/panic.h"
#include "platform/paths.h"
#include "release_feed.h"

namespace {

using namespace std::chrono_literals;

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
    auto environment = app::relaunch_environment(std::getenv, platform::user_home());
    if (!environment) {
        append_log("not asking for administrator rights: " + environment.error().to_string());
        state.admin_refused = true;
        return false;
    }
    auto outcome = platform::relaunch_elevated(*exe, args, *environment, app::instance_lock_path());
    switch (outcome.kind) {
        case platform::Relaunch::Started:
            append_log("relaunched as administrator, and this copy closed");
            return true;
        case platform::Relaunch::NoTakeOver:
            append_log("the copy started as administrator did not take over (" + outcome.why +
                       "), so this one goes on");
            break;
        case platform::Relaunch::Declined:
            break;
    }
    state.admin_declined = true;
    return false;
}

// The one way the process ends once the UI ran.
[[noreturn]] void end_process() {
    append_log("closed");
    // Workers that missed the deadline are still running; ending here, without
    // the static destructors, keeps them from touching torn-down state. The
    // log is written unbuffered, so nothing is lost.
    std::fflush(nullptr);
    std::_Exit(0);
}

// Runs on whichever thread met the broken connection first; the others wait.
[[noreturn]] void end_after_losing_the_display() {
    append_log("lost the display");
    // The paste queue's own connection is gone too: its stop is bounded.
    app::stop_paste_queue_for_exit();
    end_process();
}

// In the copy pkexec started, the files of the home belong to the user who
// asked; it must never take them over for root.
void take_home_owner_from_pkexec(bool elevated) {
    if (!elevated || !platform::process_is_elevated()) return;
    auto uid = platform::pkexec_user();
    if (!uid) return;
    struct passwd entry {};
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    gid_t gid = *uid;
    if (::getpwuid_r(*uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found) gid = found->pw_gid;
    base::set_home_owner({*uid, gid});
}

// The box of a start that cannot go on, shown before the UI exists.
void show_start_box(int argc, char** argv, const std::string& text) {
    if (!platform::display_reachable()) {
        platform::set_message_box_ui(false);
        config::show_error_box(text);
        return;
    }
    QApplication box_app(argc, argv);
    platform::set_message_box_ui(true);
    config::show_error_box(text);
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
    // Before any thread exists: a capture's buffers must not stay resident after it.
    base::return_big_blocks_at_free();
    // Restricting where libraries load from has no counterpart here: the
    // dynamic loader only searches the system's paths for this program.
    platform::install_panic_hook(&app::log_panic);

    std::vector<std::string> args(argv + 1, argv + argc);
    app::CommandLine options = app::parse_command_line(args);

    take_home_owner_from_pkexec(options.elevated);
    app::migrate_legacy_home(options.after_update);
    app::open_log();
    append_log(app::first_log_line(platform::current_exe()));

    // Files in a folder others can write to could be links they planted.
    if (auto home = config::home_dir(); auto unsafe = app::home_folder_refusal(home)) {
        append_log(app::home_refused_log_line(home, *unsafe));
        show_start_box(argc, argv, app::home_refused_box_text(home));
        append_log("closed");
        return 0;
    }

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
    state.release_feed = {MORVANE_RELEASE_FEED, {MORVANE_RELEASE_KEY}};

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
        platform::on_display_lost(&end_after_losing_the_display);
        ui_app.run(
            [state = std::move(state)](ui::App& app) mutable { app::on_launch(std::move(state), app); });
        // Every long-lived worker stops here, with a bound, so none keeps the process alive.
        base::stop_workers(2000ms);
    }
    end_process();
}

// The self-update around the check and the install: the `Updates` global, the
// update channel and what the UI thread makes of each message.
//
//   update::start_update_check(app, {.feed = feed, .quit = quit_in_order});  // launch, once
//   update::check_now_from_tray(app);     // tray "Check for updates"
//   update::start_update(app);            // the ready toast's click, the Settings page's "update"
//   const auto& updates = app.global<update::Updates>();  // release known, install running
//
// Worker threads ("update-check", "update-check-now", "update-install") only
// send UpdateMessage values; `Updates` is read and changed on the UI thread
// alone. The periodic check sleeps 30 s after launch, then 21600 s after each
// check has ended; it is never stopped and holds nothing the exit waits for.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "base/error.h"
#include "framework/app.h"
#include "update/release.h"

namespace update {

// Application-wide global, installed by start_update_check.
struct Updates {
    std::optional<Release> release;  // the newer release known
    bool installing = false;         // from start_update until an install fails
};

struct UpdateMessage {
    struct Found {
        Release release;
        bool asked = false;  // the check came from the tray
    };
    struct Newest {};
    struct CheckFailed {
        std::string text;
    };
    struct Installed {
        std::filesystem::path program;
    };
    struct InstallFailed {
        std::string text;
    };
    std::variant<Found, Newest, CheckFailed, Installed, InstallFailed> value;
};

struct UpdateSetup {
    ReleaseFeed feed;
    // The program file an install replaces; normally /proc/self/exe, found
    // when the install starts.
    std::function<Result<std::filesystem::path>()> program_file;
    // Ends this copy once the updated one runs: the paste queue stopped, the
    // tray icon gone, the UI loop quit.
    std::function<void(ui::App&)> quit;
};

inline constexpr std::chrono::seconds FIRST_CHECK_DELAY{30};
inline constexpr std::chrono::seconds CHECK_PERIOD{21600};
inline constexpr std::string_view AFTER_UPDATE_ARG = "--after-update";

// Installs Updates (nothing known, no install) and the setup the UI thread
// acts with. start_update_check does it first; tests of the messages too.
void install_updates(ui::App& app, UpdateSetup setup);

void start_update_check(ui::App& app, UpdateSetup setup);
void check_now_from_tray(ui::App& app);
void start_update(ui::App& app);

// Any thread: dropped while no channel exists.
void send_update_message(UpdateMessage message);

// UI thread: applies one message.
void on_update_result(UpdateMessage message, ui::App& app);

// The periodic check, with its clock and its ends handed in. `sleep` returns
// false to end the loop, which only a test's clock does.
struct CheckLoop {
    std::function<bool(std::chrono::seconds)> sleep;
    std::function<Result<std::optional<Release>>()> check;
    std::function<void(UpdateMessage)> send;
};
void update_check_loop(const CheckLoop& loop);

// The check asked from the tray, on its own thread.
void run_manual_check(const ReleaseFeed& feed);
// The install, on its own thread.
void run_install(const Release& release, const std::function<Result<std::filesystem::path>()>& program_file);

}  // namespace update

/*
 * Runs the self-update on the UI side. start_update_check sets the Updates and UpdateWiring
 * globals, publishes the process-wide channel once and starts the periodic check thread. Check and
 * install threads report only through send_update_message, and on_update_result applies each
 * message on the UI thread through the Updates global. The installing flag set by start_update
 * blocks new finds and tray checks until an install fails. start_update_check must run first:
 * without UpdateWiring, start_update and check_now_from_tray return at once, and messages are
 * dropped until the channel exists.
 */
#include "update/updates.h"

#include <fmt/format.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "base/channel.h"
#include "base/log.h"
#include "base/thread.h"
#include "capture/corner.h"
#include "capture/toast.h"
#include "platform/process.h"
#include "update/install.h"

namespace update {

namespace fs = std::filesystem;

namespace {

// The write-once cell of the update channel's sender. The channel lives for
// the process: a worker may send after the UI is gone.
std::atomic<base::Channel<UpdateMessage>*> UPDATE_CHANNEL{nullptr};

// What the UI thread acts with, beside the Updates global.
struct UpdateWiring {
    UpdateSetup setup;
};

// Gives nullptr when install_updates has not run, which every caller here treats as update
// handling being off.
const UpdateSetup* setup_of(ui::App& app) {
    return app.has_global<UpdateWiring>() ? &app.global<UpdateWiring>().setup : nullptr;
}

capture::ToastMessage toast(capture::ToastKind kind, std::string text = {}) {
    capture::ToastMessage message;
    message.kind = kind;
    message.text = std::move(text);
    return message;
}

void on_found(UpdateMessage::Found found, ui::App& app) {
    bool shown = app.update_global<Updates>([&](Updates& updates, ui::App&) {
        // While an install runs, finds are dropped, so the toast and the release being installed
        // stay as they are.
        if (updates.installing) return false;
        // A periodic find of the version already known shows nothing, so it does not return every
        // CHECK_PERIOD (21600 s); a find asked from the tray always shows the toast again.
        if (!found.asked && updates.release && updates.release->version == found.release.version)
            return false;
        updates.release = found.release;
        return true;
    });
    if (!shown) return;
    append_log(fmt::format("Morvane {} is available", found.release.version));
    capture::show_toast(app, toast(capture::ToastKind::UpdateReady, found.release.version));
    app.refresh_windows();
}

void clear_installing(ui::App& app) {
    app.update_global<Updates>([](Updates& updates, ui::App&) { updates.installing = false; });
}

void on_installed(const fs::path& program, ui::App& app) {
    // The file at program already holds the new version here; the new copy gets AFTER_UPDATE_ARG
    // and starts in the program's folder.
    auto started = platform::spawn_program(program, {std::string(AFTER_UPDATE_ARG)}, program.parent_path());
    if (!started) {
        append_log(fmt::format("updated, but could not start the new copy: {}", started.error().to_string()));
        // The swap itself succeeded, so the toast asks for a manual restart, and clearing
        // installing lets the user try again.
        clear_installing(app);
        capture::show_toast(app,
                            toast(capture::ToastKind::UpdateFailed,
                                  "It is updated. Quit Morvane and start it again to use the new version."));
        return;
    }
    append_log("started the updated copy, and this one quits");
    capture::hide_toast_now(app);
    // installing stays true on this path, so nothing else starts while this copy quits; without a
    // quit callback the copy keeps running.
    if (const UpdateSetup* setup = setup_of(app); setup && setup->quit) setup->quit(app);
}

void on_install_failed(const std::string& text, ui::App& app) {
    append_log(fmt::format("the update failed: {}", text));
    // Clearing the flag lets start_update run again with the same release, which stays in Updates.
    clear_installing(app);
    capture::show_toast(app, toast(capture::ToastKind::UpdateFailed, text));
    app.refresh_windows();
}

void sleep_for(std::chrono::seconds duration) { std::this_thread::sleep_for(duration); }

}  // namespace

void install_updates(ui::App& app, UpdateSetup setup) {
    app.set_global(Updates{});
    app.set_global(UpdateWiring{std::move(setup)});
}

void send_update_message(UpdateMessage message) {
    // Dropped silently until start_update_check has published the channel.
    if (auto* channel = UPDATE_CHANNEL.load()) channel->send(std::move(message));
}

void update_check_loop(const CheckLoop& loop) {
    if (!loop.sleep(FIRST_CHECK_DELAY)) return;
    while (true) {
        auto found = loop.check();
        // Unlike the tray's check, a failure here reaches only the log, and finding nothing newer
        // sends nothing.
        if (!found)
            append_log(fmt::format("could not check for an update: {}", found.error().to_string()));
        else if (*found)
            loop.send({UpdateMessage::Found{std::move(**found), false}});
        // The loop goes on during an install too: the UI thread drops what it finds then.
        if (!loop.sleep(CHECK_PERIOD)) return;
    }
}

void start_update_check(ui::App& app, UpdateSetup setup) {
    // Copied out before setup is moved into the UpdateWiring global, since the thread and the
    // unlink below still need them.
    ReleaseFeed feed = setup.feed;
    auto program_file = setup.program_file;
    install_updates(app, std::move(setup));

    auto* channel = new base::Channel<UpdateMessage>;
    base::Channel<UpdateMessage>* none = nullptr;
    // Only the first caller publishes its channel. A later call has already run install_updates,
    // but it deletes its own channel and starts no second thread or listener.
    if (!UPDATE_CHANNEL.compare_exchange_strong(none, channel)) {
        delete channel;
        return;
    }

    // The file the last install moved aside; any failure to remove it is no matter.
    if (auto program = program_file ? program_file() : find_program_file())
        ::unlink(program_files(*program).old_file.c_str());

    // Detached and never joined: its sleep must not hold up the exit.
    auto started = base::spawn_named("update-check", [feed = std::move(feed)] {
        // sleep always returns true, so this loop runs for the life of the process; check reads
        // feed by reference from this closure, which the thread owns.
        update_check_loop({[](std::chrono::seconds d) { return sleep_for(d), true; },
                           [&feed] { return check_release(feed); }, send_update_message});
    });
    // Without this thread there are no periodic checks, but the listener below is still set up, so
    // tray checks and installs keep working.
    if (!started)
        append_log(fmt::format("could not start checking for updates: {}", started.error().to_string()));

    // Detached, so the listener keeps handing messages to on_update_result on the UI thread.
    app.listen(*channel,
               [](UpdateMessage message, ui::App& app) { on_update_result(std::move(message), app); })
        .detach();
}

void run_manual_check(const ReleaseFeed& feed) {
    // Unlike the periodic loop, every outcome sends a message, so the tray gets a toast for an
    // error and for being up to date; Found carries asked = true.
    auto found = check_release(feed);
    if (!found)
        send_update_message({UpdateMessage::CheckFailed{found.error().to_string()}});
    else if (!*found)
        send_update_message({UpdateMessage::Newest{}});
    else
        send_update_message({UpdateMessage::Found{std::move(**found), true}});
}

void check_now_from_tray(ui::App& app) {
    const UpdateSetup* setup = setup_of(app);
    // No tray check starts while installing; the feed is copied into the thread, so the thread
    // does not read the setup global.
    if (!setup || !app.has_global<Updates>() || app.global<Updates>().installing) return;
    append_log("checking for an update, asked from the tray");
    auto started = base::spawn_named("update-check-now", [feed = setup->feed] { run_manual_check(feed); });
    // A failed spawn goes through the channel like any check failure, so the same toast appears.
    if (!started)
        send_update_message({UpdateMessage::CheckFailed{
            fmt::format("could not start the check: {}", started.error().to_string())}});
}

void run_install(const Release& release, const std::function<Result<fs::path>()>& program_file) {
    // The immediately invoked lambda lets TRY turn a failed program-file lookup into an
    // InstallFailed message instead of returning without sending anything.
    auto installed = [&]() -> Result<fs::path> {
        fs::path program = TRY(program_file ? program_file() : find_program_file());
        return install_update(release, program);
    }();
    if (installed)
        send_update_message({UpdateMessage::Installed{std::move(*installed)}});
    else
        send_update_message({UpdateMessage::InstallFailed{installed.error().to_string()}});
}

void start_update(ui::App& app) {
    const UpdateSetup* setup = setup_of(app);
    if (!setup || !app.has_global<Updates>()) return;
    // installing is checked and set in one update_global call, so a second click during an install
    // gets nullopt and starts nothing.
    auto release = app.update_global<Updates>([](Updates& updates, ui::App&) -> std::optional<Release> {
        if (!updates.release || updates.installing) return std::nullopt;
        updates.installing = true;
        return updates.release;
    });
    if (!release) return;
    append_log(fmt::format("updating to {}", release->version));
    capture::show_toast(app, toast(capture::ToastKind::Updating, release->version));
    app.refresh_windows();
    auto started = base::spawn_named(
        "update-install",
        [release = *release, program_file = setup->program_file] { run_install(release, program_file); });
    // Reported through the channel, so on_install_failed clears installing as it does for any
    // failed install.
    if (!started)
        send_update_message({UpdateMessage::InstallFailed{
            fmt::format("could not start the update: {}", started.error().to_string())}});
}

void on_update_result(UpdateMessage message, ui::App& app) {
    // Messages that arrive without the Updates global are ignored.
    if (!app.has_global<Updates>()) return;
    std::visit(
        [&](auto&& m) {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, UpdateMessage::Found>) {
                on_found(std::move(m), app);
            } else if constexpr (std::is_same_v<M, UpdateMessage::Newest>) {
                append_log("checked for an update when asked: this is the newest");
                capture::show_toast(app, toast(capture::ToastKind::UpToDate));
            } else if constexpr (std::is_same_v<M, UpdateMessage::CheckFailed>) {
                append_log(fmt::format("could not check for an update when asked: {}", m.text));
                capture::show_toast(app, toast(capture::ToastKind::UpdateCheckFailed, m.text));
            } else if constexpr (std::is_same_v<M, UpdateMessage::Installed>) {
                on_installed(m.program, app);
            } else {
                // The one alternative left is InstallFailed.
                on_install_failed(m.text, app);
            }
        },
        std::move(message.value));
}

}  // namespace update

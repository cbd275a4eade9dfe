/*
 * Starts the program in a fixed order. It installs settings, opens a hidden window that refuses to
 * close, and watches for the session ending. It then creates the tray and the capture windows,
 * starts history, uploads, OCR, the paste queue and the update check, and sets up the hotkey. If
 * the window or the hotkey fails, an error box is shown, the tray is removed and the app quits.
 * Otherwise it listens for show requests from later copies, opens the main window when needed, and
 * shows at most one startup toast.
 */
#include "app/launch.h"

#include <fmt/format.h>

#include "app/home.h"
#include "app/tray.h"
#include "app/wiring.h"
#include "base/channel.h"
#include "base/log.h"
#include "capture/hotkey.h"
#include "capture/overlay.h"
#include "capture/paste_queue.h"
#include "capture/preview.h"
#include "capture/toast.h"
#include "config/error_box.h"
#include "config/settings_global.h"
#include "library/history.h"
#include "library/ocr.h"
#include "library/upload.h"
#include "main_window/main_window.h"
#include "platform/elevation.h"
#include "platform/instance.h"
#include "platform/session.h"
#include "ui/text_input.h"
#include "ui/theme.h"
#include "update/install.h"
#include "update/updates.h"

namespace app {

namespace {

struct ShowRequest {};

// Lives for the process: the listener's thread may send after the launch returned.
base::Channel<ShowRequest>& show_requests() {
    // A heap object that is never deleted has no destructor run at exit, so sends from the
    // listener thread stay valid.
    static auto* channel = new base::Channel<ShowRequest>;
    return *channel;
}

void listen_for_show_requests(ui::App& app) {
    // The listener callback only puts a request on the channel; the app side then opens the main
    // window, keeping its current page.
    auto started = platform::start_instance_listener(instance_socket(), [] { show_requests().send({}); });
    // Without a listener a second copy finds none and stops at the instance lock instead.
    if (!started) return;
    app.listen(show_requests(),
               [](ShowRequest, ui::App& app) { open_main_window_request(app, capture::MainPage::Keep); })
        .detach();
}

// The desktop's session is ending: the same lines as the other platform's
// session-end messages. A signal is a request to end, so the program then
// stops in order; the session manager's notice is only logged, since its
// "die" that follows ends the loop itself.
void on_session_end(platform::SessionEnd why, ui::App& app) {
    // Only the two signals lead to quit_in_order; the session manager case returns after logging.
    switch (why) {
        case platform::SessionEnd::SessionManager:
            append_log("Windows is signing out, which ends the app");
            return;
        case platform::SessionEnd::Hangup:
            append_log("Windows is signing out, which ends the app");
            break;
        case platform::SessionEnd::Terminate:
            append_log("Windows is restarting or shutting down, which ends the app");
            break;
    }
    quit_in_order(app);
}

void session_end_window(ui::App& app) {
    auto watching =
        platform::watch_session_end([&app](platform::SessionEnd why) { on_session_end(why, app); });
    // Failure is only logged; the program carries on without the watch.
    if (!watching) append_log("cannot listen for Windows ending the session");
}

}  // namespace

// The keep-alive view draws nothing.
ui::Element KeepAlive::render(ui::Window&, ui::App&) { return ui::div(); }

// Hidden, unfocused and kept off the taskbar.
ui::WindowOptions keep_alive_options() {
    ui::WindowOptions options;
    options.title = "Morvane";
    options.kind = ui::WindowKind::Popup;
    options.show = false;
    options.focus = false;
    options.taskbar = false;
    return options;
}

bool refuse_keep_alive_close(ui::Window&, ui::App&) {
    append_log("asked from outside to close the hidden window, which stays open");
    return false;
}

// The appearance observer is detached, so it lasts beyond this call.
Result<ui::Window*> open_keep_alive_window(ui::WindowOptions options, ui::App& app) {
    ui::Window* window = app.open_window(std::move(options), app.new_entity<KeepAlive>());
    if (!window) return base::fail("the window could not be created");
    window->on_close_requested(refuse_keep_alive_close);
    // The desktop turned light or dark: the theme and the tray icon follow.
    app.observe_appearance([](ui::Appearance, ui::App& app) {
           theme::apply_setting(app, app.global<config::Settings>().theme);
           refresh_tray_icon(app);
       })
        .detach();
    return window;
}

// Callers return right after this.
void fatal_start_error(std::string_view text, ui::App& app) {
    append_log(fmt::format("cannot start: {}", text));
    config::show_error_box(fmt::format("Morvane {} and has to close.", text));
    remove_tray(app);
    app.quit();
}

void open_main_window_request(ui::App& app, capture::MainPage page) {
    main_window::open_main_window(app, page);
}

void check_for_updates_request(ui::App& app) { update::check_now_from_tray(app); }

void stop_paste_queue_for_exit() { capture::stop_paste_queue(capture::STOP_TIMEOUT); }

// The paste queue is stopped first, waiting up to STOP_TIMEOUT, then the tray is removed and the
// app quits.
void quit_in_order(ui::App& app) {
    stop_paste_queue_for_exit();
    remove_tray(app);
    app.quit();
}

void on_launch(LaunchState state, ui::App& app) {
    // The save folder is resolved before the settings are moved into install_settings.
    auto save_folder = config::resolve_save_folder(state.settings);
    config::install_settings(app, std::move(state.settings));
    follow_settings(app);
    ui_kit::bind_text_input_keys(app);

    auto keep_alive = open_keep_alive_window(keep_alive_options(), app);
    if (!keep_alive) {
        fatal_start_error(fmt::format("could not open its window ({})", keep_alive.error().to_string()), app);
        return;
    }
    session_end_window(app);
    create_tray(app);
    capture::set_hotkey_tooltip_sink(app, [](const std::string& text) { set_tray_tooltip(text); });
    capture::preload_overlays(app);
    capture::create_toast_window(app);
    capture::create_preview_window(app);
    library::start_history(save_folder, app, show_capture_preview);
    library::start_upload_queue(app, show_upload_event);
    install_card_actions(app);
    install_main_window_services(app);
    library::spawn_ocr_thread(app);
    capture::setup_paste_queue(app);
    // quit_in_order is handed over so the update can end the program the same way.
    update::start_update_check(app,
                               {std::move(state.release_feed), update::find_program_file, quit_in_order});
    // The hotkey comes from the settings installed above.
    auto hotkey = capture::setup_hotkey(config::current_settings().hotkey, app);
    if (!hotkey) {
        fatal_start_error(fmt::format("could not set up the hotkey ({})", hotkey.error().to_string()), app);
        return;
    }
    // This is reached only after the hotkey is set up, so only a fully started copy answers show
    // requests.
    listen_for_show_requests(app);

    const auto& active = app.global<capture::ActiveHotkey>();
    bool registered = active.registered.has_value();
    // Settings wins: an unregistered hotkey or --settings opens it even when history was also
    // asked for.
    if (!registered || state.open_settings)
        open_main_window_request(app, capture::MainPage::Settings);
    else if (state.open_history)
        open_main_window_request(app, capture::MainPage::History);

    // On a first run the settings are saved; the result is ignored.
    if (state.first_run) (void)config::save_current_settings();

    append_log(fmt::format("ready, hotkey {}, active={}, elevated={}, first run={}",
                           capture::hotkey_display_text(active.hotkey_text), registered,
                           platform::process_is_elevated(), state.first_run));

    // At most one toast: declined takes precedence over refused, and both over after_update.
    if (state.admin_declined) {
        append_log("the administrator prompt was declined");
        capture::show_toast(app, {.kind = capture::ToastKind::NotElevated, .declined = true});
    } else if (state.admin_refused) {
        capture::show_toast(app, {.kind = capture::ToastKind::NotElevated, .declined = false});
    } else if (state.after_update) {
        append_log("this copy was started by an update");
        capture::show_toast(app, {.kind = capture::ToastKind::Updated});
    }
}

}  // namespace app

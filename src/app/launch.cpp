#include "app/launch.h"

#include <QCoreApplication>

#include <fmt/format.h>

#include "app/error_box.h"
#include "app/home.h"
#include "app/settings_global.h"
#include "base/channel.h"
#include "base/log.h"
#include "platform/elevation.h"
#include "platform/instance.h"

namespace app {

namespace {

// A second copy asked this one to show its window. Until the main window
// exists the request is only logged.
void on_show_request() { append_log("a second copy asked to show the window"); }

void listen_for_show_requests() {
    // The listener's thread only posts to the UI thread; the request is handled there.
    auto started = platform::start_instance_listener(instance_socket(), [] {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [] { on_show_request(); }, Qt::QueuedConnection);
    });
    // Without a listener a second copy finds none and stops at the instance lock instead.
    (void)started;
}

}  // namespace

void fatal_start_error(std::string_view text) {
    append_log(fmt::format("cannot start: {}", text));
    show_error_box(fmt::format("Morvane {} and has to close.", text));
    QCoreApplication::quit();
}

void on_launch(LaunchState state) {
    install_settings(std::move(state.settings));

    listen_for_show_requests();

    if (state.first_run) (void)Settings::save_current();

    const Settings& settings = current_settings();
    append_log(fmt::format("ready, hotkey {}, active={}, elevated={}, first run={}", settings.hotkey, false,
                           platform::process_is_elevated(), state.first_run));
}

}  // namespace app

// What the Settings page asks of the rest of the program, handed in as
// functions so the page needs nothing above its own layer.
//
//   auto services = main_window::lower_settings_services();   // the parts below the main window
//   services.sign_in_state = [] { return app::sign_in_state(); };   // the launch fills the rest
//   auto page = main_window::SettingsPage::create(window, app, std::move(services));
//
// app/settings_page_services.h gives the whole set the program uses; tests
// replace single entries with fakes.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "capture/recorder.h"
#include "platform/sign_in_target.h"

namespace ui {
class App;
}

namespace main_window {

// A newer release the self-update found, and whether it is being installed.
struct UpdateOffer {
    std::string version;
    bool installing = false;
};

using FolderAnswer = std::function<void(std::optional<std::filesystem::path>, ui::App&)>;

struct SettingsServices {
    // The sign-in entry ("Start with Windows").
    std::function<platform::SignInTarget()> sign_in_state;
    std::function<Result<void>(bool on)> set_sign_in_entry;
    std::function<std::optional<std::string>()> sign_in_refusal;
    // The administrator relaunch.
    std::function<std::optional<std::string>()> elevation_refusal;
    std::function<bool()> process_is_elevated;
    // The recognizer's installed languages, by display name.
    std::function<std::vector<std::string>()> recognizer_languages;
    // The desktop: a link in the browser, a folder in the file manager.
    std::function<void(std::string_view link)> open_https_link;
    std::function<void(const std::filesystem::path& folder)> open_folder;
    // The folder the recognizer's language files are in.
    std::function<std::filesystem::path()> language_folder;
    // The desktop's folder chooser; the answer comes later, on the UI thread.
    std::function<void(ui::App&, const std::string& prompt, FolderAnswer)> prompt_for_folder;
    // The hotkey recorder's keyboard grab on the page's window.
    std::function<Result<void>(ui::App&, capture::RecorderSender, unsigned long window)>
        install_keyboard_hook;
    // The desktop's animation switch (a D-Bus read, done off the UI thread);
    // empty asks the desktop.
    std::function<std::optional<bool>()> read_desktop_animations;
    // The self-update: the release on offer (none without one) and the install.
    std::function<std::optional<UpdateOffer>(ui::App&)> update_offer;
    std::function<void(ui::App&)> start_update;
};

// The entries the layers below the main window provide (elevation probe,
// recognizer languages, language folder, folder chooser, keyboard grab, the
// self-update); the
// others are empty and do nothing until the launch fills them.
SettingsServices lower_settings_services();

}  // namespace main_window

// The Settings page of the main window: every setting on one scrolling page,
// each change saved at once, and the recorder of a new hotkey.
//
//   auto page = main_window::SettingsPage::create(window, app, app::settings_page_services());
//   root.child(ui::view(page));                       // drawn by SettingsPage::render
//   app.update(page, [](SettingsPage& p, ui::App& app) { p.cancel_recording(app); });   // page switch, close
//
// The page reads the `Settings` and `capture::ActiveHotkey` globals (both must
// be installed) and redraws on every change of either. Its seven text fields
// write their text into the settings on every edit. Whatever the page needs of
// the program above it comes through `SettingsServices` (settings_services.h).
//
// A change whose save fails stays in effect for the run; the page then shows
// "Could not save settings. The log has the details." under the section of
// the control, until a later change saves.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/channel.h"
#include "base/error.h"
#include "capture/recorder.h"
#include "framework/app.h"
#include "framework/element.h"
#include "main_window/settings_services.h"
#include "platform/sign_in_target.h"
#include "ui/text_input.h"

namespace main_window {

struct HotkeyRecorderState {
    enum class Kind { Idle, Recording, Saved, Failed };
    Kind kind = Kind::Idle;
    // Recording: why the last combination was not taken (none at the start);
    // Failed: the message.
    std::optional<std::string> text;

    static HotkeyRecorderState idle() { return {}; }
    static HotkeyRecorderState recording(std::optional<std::string> hint = std::nullopt) {
        return {Kind::Recording, std::move(hint)};
    }
    static HotkeyRecorderState saved() { return {Kind::Saved, std::nullopt}; }
    static HotkeyRecorderState failed(std::string message) { return {Kind::Failed, std::move(message)}; }
    bool operator==(const HotkeyRecorderState&) const = default;
};

// The page's sections, in the order of the narrow layout.
enum class SettingsSection { Hotkey, Saving, UploadHost, TextInPictures, Appearance, Startup };

inline constexpr std::string_view SAVE_FAILED_TEXT = "Could not save settings. The log has the details.";
inline constexpr std::string_view SIGN_IN_FAILED_TEXT =
    "Windows would not save that. The log has the details.";
inline constexpr std::string_view RECORDING_FAILED_TEXT = "Could not listen for keys";
inline constexpr std::string_view FOLDER_PROMPT = "Save screenshots here";
inline constexpr std::string_view IMGUR_REGISTER_LINK = "https://api.imgur.com/oauth2/addclient";
inline constexpr std::chrono::seconds RECORDING_TIMEOUT{20};
// The content area is wide from this many logical pixels on.
inline constexpr float WIDE_PAGE_WIDTH = 900;

// The twelve languages the recognizer can read, by display name.
inline constexpr std::string_view SUPPORTED_LANGUAGES[] = {"English",    "Chinese",  "Spanish", "French",
                                                           "Portuguese", "German",   "Italian", "Russian",
                                                           "Arabic",     "Japanese", "Korean",  "Turkish"};

class SettingsPage : public ui::View {
public:
    SettingsPage(ui::App& app, SettingsServices services);

    // Builds the page for `window` and starts its observations.
    static ui::Entity<SettingsPage> create(ui::Window& window, ui::App& app, SettingsServices services);

    ui::Element render(ui::Window& window, ui::App& app) override;

    // ---- State (read by the render and by tests)
    SettingsServices services;
    std::vector<ui::Subscription> subscriptions;
    std::optional<std::string> pending_hotkey;
    platform::SignInTarget sign_in;
    HotkeyRecorderState recorder_state;
    ui::FocusHandle focus;
    ui::ScrollHandle scroll;
    ui_kit::TextInputHandle file_name_input;
    ui_kit::TextInputHandle imgur_client_id_input;
    ui_kit::TextInputHandle catbox_userhash_input;
    ui_kit::TextInputHandle custom_url_input;
    ui_kit::TextInputHandle custom_field_input;
    ui_kit::TextInputHandle custom_header_input;
    ui_kit::TextInputHandle custom_link_path_input;
    std::uint64_t recording_generation = 0;
    std::optional<std::string> sign_in_message;
    // The section whose last change could not be saved.
    std::optional<SettingsSection> save_failure;

    // ---- Operations (each runs inside an update of the page)
    void apply_inputs(ui::App& app);
    void toggle_autostart(bool on, ui::App& app);
    void refresh_autostart(ui::App& app);
    void on_activation(bool active, ui::Window& window, ui::App& app);
    void browse_folder(ui::Window& window, ui::App& app);
    void start_recording(ui::Window& window, ui::App& app);
    // One event of the recorder; true when the recording is over.
    bool recorded_key(const capture::RecorderEvent& event, ui::App& app);
    void cancel_recording(ui::App& app);
    // Shows or clears the save failure of a section after a setter ran.
    void note_save(SettingsSection section, const Result<void>& saved, ui::App& app);

private:
    void end_recorder_task();

    // The recorder's channel and the task that drains it.
    std::shared_ptr<base::Channel<capture::RecorderEvent>> recorder_events_;
    ui::Subscription recorder_task_;
};

// A labelled text field: the muted label above the field.
ui::Element input_row(const std::string& label, const ui_kit::TextInputHandle& field);

}  // namespace main_window

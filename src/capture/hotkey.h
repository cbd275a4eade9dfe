// The capture hotkey: registered system-wide at launch, retried while another
// program holds it, changed from the Settings page.
//
//   TRY(capture::setup_hotkey(settings.hotkey, app));   // once, at launch, after the tray
//   bool ok = app.global<capture::ActiveHotkey>().registered.has_value();
//   // Settings page, recording a new one:
//   capture::suspend_hotkey(app);  ...  auto message = capture::change_hotkey("ctrl+shift+KeyS", app);
//
// Presses reach open_overlay_session (overlay.h) through a channel drained on
// the UI thread. Presses that arrive while the hotkey is suspended are dropped.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "framework/app.h"
#include "platform/hotkey.h"
#include "platform/keys.h"

namespace capture {

using platform::hotkey_display_parts;
using platform::hotkey_display_text;
using platform::key_display_name;

struct ActiveHotkey {
    std::string hotkey_text;
    std::shared_ptr<platform::HotkeyManager> manager;
    std::optional<platform::Hotkey> registered;
    bool suspended = false;
};

inline constexpr std::chrono::seconds HOTKEY_RETRY_INTERVAL{3};

// Everything the launch needs; an error only when no manager can be made.
Result<void> setup_hotkey(std::string configured_text, ui::App& app);
// As above with a given manager (tests hand in their own display's).
Result<void> setup_hotkey_with(std::string configured_text, std::shared_ptr<platform::HotkeyManager> manager,
                               ui::App& app);

bool register_hotkey(ui::App& app);
void retry_hotkey(ui::App& app);
void update_hotkey_tooltip(ui::App& app);
std::string hotkey_tooltip(const ActiveHotkey& active);

// The Settings page's side: suspend (and release) while recording, then
// change_hotkey with the recorded text, or resume_hotkey when nothing was recorded.
void suspend_hotkey(ui::App& app);
void resume_hotkey(ui::App& app);
// nullopt on success, else the message for the user.
std::optional<std::string> change_hotkey(std::string_view text, ui::App& app);

// Whether a keystroke an overlay received is the registered hotkey's chord.
bool keystroke_is_hotkey(const ui::Keystroke& key, ui::App& app);
// The framework's key name for a key-code name ("KeyW" -> "w", "F5" -> "f5"); empty when it has none.
std::string keystroke_key_for_code(std::string_view code);

// Where the tooltip text goes: the launch points it at the tray, tests catch it.
void set_hotkey_tooltip_sink(std::function<void(const std::string&)> sink);

}  // namespace capture

// Starting with the desktop session: the XDG autostart entry "morvane.desktop".
//
// The entry's Exec command is the quoted program path and nothing else. An
// entry the user switched off in the desktop's list of startup programs
// ("X-GNOME-Autostart-enabled=false", or "Hidden=true") counts as absent. There
// is no settings key for this: the entry itself is the state.
//
// At every start without MORVANE_HOME, `main` carries the former product's
// entry ("pellisk.desktop") over and repairs the installer's entry in the
// user's applications folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/sign_in_target.h"

namespace app {

using SignInTarget = platform::SignInTarget;

// Where autostart entries live: "$XDG_CONFIG_HOME/autostart" (default
// "~/.config/autostart"); with MORVANE_HOME set, "autostart" inside it, so a
// program with a home of its own never touches the user's session.
std::filesystem::path autostart_folder();
// The user's applications folder, where the installer puts "morvane.desktop".
std::filesystem::path applications_folder();

// The reading of an Exec command against this program's path.
SignInTarget sign_in_target(const std::optional<std::string>& command, const std::filesystem::path& program);

// The Exec command written for this program.
std::string sign_in_command(const std::filesystem::path& program);

SignInTarget sign_in_state();
SignInTarget sign_in_state_in(const std::filesystem::path& folder, const std::filesystem::path& program);

// Turns the entry on (only when sign_in_refusal gives no reason) or off.
Result<void> set_sign_in_entry(bool on);
Result<void> set_sign_in_entry_in(const std::filesystem::path& folder, const std::filesystem::path& program,
                                  bool on);

// Start-up upkeep; both do nothing when this program's path cannot be found.
void carry_over_sign_in_entry();
void carry_over_sign_in_entry_in(const std::filesystem::path& folder, const std::filesystem::path& program);
void repair_uninstall_entry();
void repair_uninstall_entry_in(const std::filesystem::path& folder, const std::filesystem::path& program);

}  // namespace app

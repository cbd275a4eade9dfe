// Where the desktop keeps per-user data, and where this program lives.
//
//   auto data = platform::local_data_folder();   // ~/.local/share, or $XDG_DATA_HOME
//   auto pics = platform::pictures_folder();     // the XDG Pictures user dir
//   auto exe  = platform::current_exe();         // /proc/self/exe
//
// All three answer nullopt when they cannot tell; none of them creates anything.
#pragma once

#include <filesystem>
#include <optional>

#include "base/error.h"

namespace platform {

// $XDG_DATA_HOME when it is an absolute path, else the user's home directory
// joined with ".local/share" ($HOME, else the password database).
std::optional<std::filesystem::path> local_data_folder();

// XDG_PICTURES_DIR of "user-dirs.dirs" in $XDG_CONFIG_HOME (default ~/.config),
// else the user's home directory joined with "Pictures".
std::optional<std::filesystem::path> pictures_folder();

// The running program file.
std::optional<std::filesystem::path> current_exe();

// The user's home directory: $HOME when set and absolute, else the password database.
std::optional<std::filesystem::path> user_home();

// Creates the folder and every missing parent with mode 0700 (existing
// folders keep their mode).
Result<void> create_private_dirs(const std::filesystem::path& folder);

}  // namespace platform

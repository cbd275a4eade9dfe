// This program's own file and starting other programs.
//
//   auto exe = platform::current_exe_path();            // from /proc/self/exe
//   TRY(platform::spawn_detached({"xdg-open", path}));  // never through a shell
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace platform {

// The running program file, or nothing when /proc cannot tell.
std::optional<std::filesystem::path> current_exe_path();

// Starts argv[0] (looked up in PATH) with the argument list as given; the
// child is reaped in the background and never waited for by the caller.
Result<void> spawn_detached(const std::vector<std::string>& argv);

}  // namespace platform

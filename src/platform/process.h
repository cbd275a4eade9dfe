// Starting other programs.
//
//   TRY(platform::spawn_detached({"xdg-open", path}));  // never through a shell
//   TRY(platform::spawn_program(exe, {"--after-update"}, exe.parent_path()));
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/error.h"

namespace platform {

// Starts argv[0] (looked up in PATH) with the argument list as given; the
// child is reaped in the background and never waited for by the caller.
Result<void> spawn_detached(const std::vector<std::string>& argv);

// Starts the program file at `program` (no PATH search) with the arguments
// after its own path, in `folder` when that is not empty. It inherits the
// environment and the standard handles 0 to 2 and no other descriptor, so
// nothing this process holds open (the instance lock above all) outlives it
// there. Never waited for.
Result<void> spawn_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                           const std::filesystem::path& folder);

}  // namespace platform

// Starting other programs.
//
//   TRY(platform::spawn_detached({"xdg-open", path}));  // never through a shell
#pragma once

#include <string>
#include <vector>

#include "base/error.h"

namespace platform {

// Starts argv[0] (looked up in PATH) with the argument list as given; the
// child is reaped in the background and never waited for by the caller.
Result<void> spawn_detached(const std::vector<std::string>& argv);

}  // namespace platform
